#include "orders/uBelegAusgabe.h"

#include <stdexcept>

// Placeholder until the output is built.
void BelegDrucken(db::DataSet&, db::DataSet&, int) {
    throw std::runtime_error("Belegausgabe fehlt");
}
void BelegPerMailVersenden(db::DataSet&, db::DataSet&) {
    throw std::runtime_error("Belegausgabe fehlt");
}
