#pragma once
#include <functional>

class QDialog;

namespace vcl {

// Every modal show of the program passes here, so tests can answer windows without a clerk.
using ModalHandler = std::function<int(QDialog&)>;

int ShowModal(QDialog& dialog);
// Installs a handler for the following modal shows; returns the previous one.
ModalHandler SetModalHandler(ModalHandler handler);

} // namespace vcl
