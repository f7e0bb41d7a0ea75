/*
 * Decides whether a price text is free: "0.00" once its leading blanks are dropped.
 */
#include "order/OrderData.h"

namespace qv {

bool IsFreePrice(std::string_view price) {
    const auto first = price.find_first_not_of(' ');
    return first != std::string_view::npos && price.substr(first) == "0.00";
}

} // namespace qv
