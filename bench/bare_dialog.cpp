// SPDX-License-Identifier: MIT
// The yardstick for start-up and resident cost: a Qt program that shows one
// empty dialog of the given size (the main window's) and waits. With a text
// it shows that text in a label, which brings in the fonts as well.
//     bare_dialog WIDTH HEIGHT [TEXT]
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 400;
    const int height = argc > 2 ? std::atoi(argv[2]) : 300;
    QDialog dialog;
    dialog.setWindowTitle("bare dialog");
    if (argc > 3) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QString::fromLocal8Bit(argv[3])));
    }
    dialog.resize(width, height);
    return dialog.exec();
}
