#pragma once
// The newsletter composer "Neues Newletter": a new outbox row for a category, queued on
// "In E-Mail Ausgang stellen"; any other way of closing leaves no row.
#include "core/uQuandrelForm.h"

class QComboBox;
class QPushButton;
namespace db {
class Table;
}
namespace dbctrls {
class DataSource;
class DBEdit;
class DBLookupComboBox;
class DBMemo;
} // namespace dbctrls

class TfmCreateNewsletter : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmCreateNewsletter(QWidget* owner = nullptr);
    void OpenData() override;

    db::Table *ibtblEMail, *ibtblKategorien;
    dbctrls::DataSource *dsEMail, *dsKategorien;
    dbctrls::DBLookupComboBox* cbKategorie;
    dbctrls::DBEdit* edBetreff;
    dbctrls::DBMemo* mmText;
    QComboBox* cbEMailTyp;
    QPushButton *btnEinstellen, *btnSchliessen, *btnPreview;

    // Queues the row (kind 1 or 2, the category's description as AN); false when no category
    // was chosen.
    bool Einstellen();
    // Writes the body into a private temporary folder and opens it in the browser.
    void Preview();

protected:
    void done(int result) override;
};
