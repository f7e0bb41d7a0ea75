// The picture at the left of the order method dialog: an order form on its way
// in an envelope, drawn rather than stored, so that it stays sharp at any scale.
#pragma once

class QWidget;

namespace qv {

QWidget* NewOrderPicture(QWidget* parent);

} // namespace qv
