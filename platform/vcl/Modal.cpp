/*
 * Routes each ShowModal call through one process-wide replaceable handler; while that handler is
 * empty, the dialog runs its own exec().
 */
#include "platform/vcl/Modal.h"

#include <QDialog>

namespace vcl {
namespace {
ModalHandler& handler() {
    static ModalHandler h;
    return h;
}
} // namespace

int ShowModal(QDialog& dialog) {
    if (handler()) return handler()(dialog);
    return dialog.exec();
}

ModalHandler SetModalHandler(ModalHandler h) {
    ModalHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

} // namespace vcl
