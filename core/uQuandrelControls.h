#pragma once
// Helpers of the data-entry windows that work on widgets; the ones without widgets are in
// uQuandrelLib.
#include <QString>

class QAction;
class QLabel;
class QObject;
class QToolButton;
class QWidget;
namespace db {
class DataSet;
class Field;
} // namespace db
namespace dbctrls {
class DataSource;
}

// Moves to the next record; at the end appends a new one, else inserts one before the record now
// current, so the new record stands right after the one that was current.
void InsertAfterCurrent(db::DataSet& dataSet);
// Whether a widget is one of the data-aware controls of platform/dbctrls.
bool IsDataAwareControl(const QObject* o);
// Colours and enables the data controls below a container for editing (the window colour) or
// browsing (grey $D0D0D0). The dynamic property "tag" marks combo and check boxes this routine
// disabled, so that only those are enabled again.
void SetControlsEditable(QWidget* container, bool editable);
// A text-only tool button showing the action (the windows' tool bars and page buttons).
QToolButton* ActionButton(QAction* action, QWidget* parent = nullptr);
// The new value 'j' or 'n' of a contract's cancelled column after its check box changed; asks
// before reactivating and offers to switch the automatic billing field to match.
QString ConfirmCancelledChange(bool checked, db::Field& billingField);
// Writes MarginPercent of the current record as "%.1f%%" into the label, red when negative.
// defaultRateToEuro is the default currency's KURSZUEURO (GlobalTables' IBDefaultWaehrungTable).
void ShowMargin(const dbctrls::DataSource& source, const QString& purchaseColumn, const QString& saleColumn,
                QLabel* label, double purchaseRate, double defaultRateToEuro);
