#pragma once
// "Rechnungsläufe verwalten": the runs, newest first, and the undo of the latest one. The undo
// and its refusals are the data module's; the window asks nothing of its own.
#include "core/uQuandrelForm.h"
#include "orders/uRechnungslaeufeVerwaltenData.h"

class QAction;
class QPushButton;
namespace dbctrls {
class DBGrid;
}

class TfmRechnungslaeufeVerwalten : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmRechnungslaeufeVerwalten(QWidget* owner = nullptr);

    void CreateOnDatabase(db::Database* database, bool openData) override;
    void OpenData() override;

    TdmRechnungslaeufeVerwalten* dm;
    dbctrls::DBGrid* dbgRechnungslaeufe;
    QAction* acLaufStornieren;
    QPushButton* btnStornieren;
    QPushButton* btnSchliessen;

private:
    void UpdateActions();
};
