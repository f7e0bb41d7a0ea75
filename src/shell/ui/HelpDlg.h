// THelpDlg: whom to contact and how to order, with a link to the vendor's web
// site and two "Order Now" buttons that hand the choice back through Tag.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace qv {

class TUrlLabel;

class THelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit THelpDlg(QWidget* parent = nullptr);

    int Tag = 0; // 0 plain close, -1 first Order button, -2 second

    QLabel* ProdST;
    QLabel* CompanyST;
    QLabel* OrderCaption;
    QPushButton* OrderBtn1;
    QFrame* CallBevel;
    QLabel* CallCaption;
    QPushButton* OrderBtn2;
    QLabel* CallST1;
    QLabel* CallST2;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label5;
    TUrlLabel* WebUrl;
    QPushButton* OKBtn;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace qv
