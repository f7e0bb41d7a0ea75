/*
 * Builds a fixed-size dialog of product, company, ordering and telephone texts and reports through
 * Tag which button closed it. The product, company and call texts are placeholders until the
 * caller sets them before exec. showEvent resets Tag on every showing, so a dialog kept and shown
 * again does not repeat an earlier choice.
 */
#include "shell/ui/HelpDlg.h"

#include "order/Looks.h"
#include "shell/ui/UrlLabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumWidth(96);
    return b;
}

} // namespace

THelpDlg::THelpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpDlg");
    setWindowTitle("Help");

    ProdST = NewLabel(this, "ProdST", "Product");
    QFont big = ProdST->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    ProdST->setFont(big);
    CompanyST = NewLabel(this, "CompanyST", "Company");

    OrderCaption =
        NewLabel(this, "OrderCaption", "Order by e-mail, fax or mail\nwith the order form on your screen.");
    OrderBtn1 = NewButton(this, "OrderBtn1", "Order Now");
    // Both order buttons read "Order Now", so their accessible names say which way of ordering
    // each one starts.
    OrderBtn1->setAccessibleName("Order Now by e-mail, fax or mail");
    Label4 = NewLabel(this, "Label4", "The order form asks for your details one page at a time.");
    Label7 = NewLabel(this, "Label7",
                      "When it is complete, the program prints, saves or sends your order for you.");
    for (QLabel* l : {Label4, Label7}) SetTextColour(l, QColor(0x50, 0x50, 0x50)); // quieter

    CallBevel = new QFrame(this);
    CallBevel->setObjectName("CallBevel");
    CallBevel->setFrameShape(QFrame::StyledPanel);
    CallBevel->setFrameShadow(QFrame::Sunken);
    CallCaption = NewLabel(CallBevel, "CallCaption", "Prefer to order by telephone?");
    OrderBtn2 = NewButton(CallBevel, "OrderBtn2", "Order Now");
    OrderBtn2->setAccessibleName("Order Now by telephone");
    CallST1 = NewLabel(CallBevel, "CallST1", "Call");
    CallST2 = NewLabel(CallBevel, "CallST2", "Please have your payment details at hand when you call.");
    // Laid out on CallBevel, so hiding the frame takes the whole telephone group with it.
    auto* call = new QGridLayout(CallBevel);
    call->addWidget(CallCaption, 0, 0);
    call->addWidget(OrderBtn2, 0, 1, Qt::AlignRight);
    call->addWidget(CallST1, 1, 0, 1, 2);
    call->addWidget(CallST2, 2, 0, 1, 2);

    Label5 = NewLabel(this, "Label5", "Need more help? ");
    WebUrl = new TUrlLabel("Visit our web site", this);
    WebUrl->setObjectName("WebUrl");
    QFont link = WebUrl->font();
    link.setBold(true);
    WebUrl->setFont(link);
    OKBtn = NewButton(this, "OKBtn", "OK");
    OKBtn->setDefault(true);

    auto* v = new QVBoxLayout(this);
    v->setSpacing(8);
    v->setContentsMargins(16, 14, 16, 12);
    v->addWidget(ProdST);
    v->addWidget(CompanyST);
    v->addSpacing(6);
    auto* order = new QGridLayout;
    order->addWidget(OrderCaption, 0, 0);
    order->addWidget(OrderBtn1, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    order->addWidget(Label4, 1, 0, 1, 2);
    order->addWidget(Label7, 2, 0, 1, 2);
    auto* orderBox = new QFrame(this);
    orderBox->setFrameShape(QFrame::StyledPanel);
    orderBox->setFrameShadow(QFrame::Sunken);
    orderBox->setLayout(order);
    v->addWidget(orderBox);
    v->addWidget(CallBevel);
    v->addSpacing(4);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label5);
    bottom->addWidget(WebUrl);
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    v->addLayout(bottom);
    // The dialog takes its layout's size and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(OrderBtn1, &QPushButton::clicked, this, [this] {
        // Negative Tag values name the chosen order button. done(1) closes with the same result as
        // OK, so callers tell the buttons apart by Tag alone.
        Tag = -1;
        done(1);
    });
    connect(OrderBtn2, &QPushButton::clicked, this, [this] {
        Tag = -2;
        done(1);
    });
    // OK leaves Tag at the 0 set by showEvent. So do Escape and the close button, which end the
    // dialog through QDialog's own reject.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
}

void THelpDlg::showEvent(QShowEvent* event) {
    // Reset before each showing: MainFrm keeps one THelpDlg and reads Tag after every exec.
    Tag = 0;
    QDialog::showEvent(event);
}

} // namespace qv
