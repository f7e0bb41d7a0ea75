// The order record as a JSON object (UTF-8) of its fields by name, for the
// publisher's tools. Method is not among them, being the caller's choice, nor
// ScrambledCard, which follows from ControlNumber and CardNumber.
#pragma once

#include "base/Exception.h"
#include "order/OrderRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

QV_DECLARE_EXCEPTION(EOrderRecordError);

// The field names in their order.
const std::vector<std::string>& OrderRecordFieldNames();

// Every field must be there once, with its type (text, true/false, or a whole
// number for PaymentType), and text must be Windows-1252. Raises
// EOrderRecordError naming the field. The record's Method is left at 0.
TOrderRecord OrderRecordFromJson(std::string_view json);

std::string OrderRecordToJson(const TOrderRecord& record);

} // namespace qv
