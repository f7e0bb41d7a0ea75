// Prints the customer record as the store gives it to a new run of a program,
// one value a line, for the store's tests.
#include "order/Reg.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString v[12];
    qv::TReg reg;
    reg.ReadName(v[0], v[1], v[2]);
    reg.ReadAddress(v[3], v[4], v[5], v[6], v[7], v[8]);
    reg.ReadContact(v[9], v[10], v[11]);
    for (const QString& value : v) std::printf("%s\n", value.toUtf8().constData());
    return 0;
}
