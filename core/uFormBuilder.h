#pragma once
// Builds a data-entry window's pages: groups of labelled fields bound to a data source, rows of
// several fields, button rows and lists, with the margins and spacing of every window kept here.
//
//   TFormBuilder b(this, AdressenDataSource);
//   b.Page(pcAdressen, "Allgemein");
//   b.Group("Anschrift", 0, 0);
//   b.Add("Firma", b.Edit("FIRMA"));
//   b.Add("LKZ / PLZ / Ort", b.Row({b.Edit("LANDESKENNZAHL", 40), b.Edit("PLZ", 70), b.Edit("ORT")}));
//   b.Add({}, b.Check("LIEFERSPERRE", "Liefersperre"));
//   b.EndPage();
//
// Each data control remembers its caption and page, so an error about its field can name both
// (NameFieldInError).
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

class QAction;
class QBoxLayout;
class QFormLayout;
class QGridLayout;
class QLabel;
class QTabWidget;
class QWidget;
namespace db {
class DataSet;
class FieldError;
} // namespace db
namespace dbctrls {
class DataSource;
class DBCheckBox;
class DBComboBox;
class DBEdit;
class DBGrid;
class DBLookupComboBox;
class DBMemo;
class TDBDateTimePicker;
} // namespace dbctrls

class TFormBuilder {
public:
    // The spacing of every window: outside and inside pages and groups, and between fields.
    static constexpr int kMargin = 9;
    static constexpr int kSpacing = 6;

    // owner: the window the controls and actions belong to; source: where controls bind.
    TFormBuilder(QWidget* owner, dbctrls::DataSource* source);

    dbctrls::DataSource* Source() const { return m_source; }
    void SetSource(dbctrls::DataSource* source) { m_source = source; }

    // ---- pages and groups ----
    // A new page of the tab widget laid out as a grid of groups (the one being built from now on).
    QWidget* Page(QTabWidget* tabs, const QString& title, QWidget* page = nullptr);
    QGridLayout* PageGrid() const { return m_grid; }
    // A titled group with a form of labelled rows at (row, column) of the page's grid.
    QFormLayout* Group(const QString& title, int row, int column, int columnSpan = 1);
    // A form of labelled rows without a frame at (row, column) of the page's grid.
    QFormLayout* Column(int row, int column);
    // A titled group holding one widget that grows (a memo, a list).
    QWidget* Box(const QString& title, QWidget* content, int row, int column, int columnSpan = 1);
    // Ends the page: the rows below the last one take the spare height (stretchRow: that row instead).
    void EndPage(int stretchRow = -1);

    // ---- rows of the current form ----
    // "caption:" and the widget; an empty caption leaves the label column free.
    QWidget* Add(const QString& caption, QWidget* field);
    // Rows of plain edits ("caption", field) and rows of check boxes (field, "caption").
    void Edits(std::initializer_list<std::pair<QString, const char*>> rows);
    void Checks(std::initializer_list<std::pair<const char*, QString>> rows);
    // Several widgets side by side; fields of a fixed width stay on the left.
    QWidget* Row(std::initializer_list<QWidget*> widgets);
    // Buttons of the actions, from the left.
    QBoxLayout* Buttons(std::initializer_list<QAction*> actions);

    // ---- controls bound to the source ----
    dbctrls::DBEdit* Edit(const char* field, int width = 0);
    dbctrls::DBEdit* ReadOnlyEdit(const char* field, int width = 120);
    dbctrls::DBMemo* Memo(const char* field);
    // The 'j'/'n' check box with its caption beside it (in a row); *box gets the box itself.
    QWidget* Check(const char* field, const QString& caption, dbctrls::DBCheckBox** box = nullptr);
    // A fixed list; storeIndex: the column holds the chosen item's index.
    dbctrls::DBComboBox* Combo(const char* field, const QStringList& items, bool storeIndex = false);
    dbctrls::DBLookupComboBox* Lookup(const char* field, dbctrls::DataSource* list, const char* keyField,
                                      const char* listField);
    dbctrls::TDBDateTimePicker* Date(const char* field);
    // A list over a source: (field, caption, width) columns.
    struct ListColumn {
        const char* field;
        QString caption;
        int width;
    };
    dbctrls::DBGrid* List(dbctrls::DataSource* source, std::initializer_list<ListColumn> columns,
                          int maxWidth = 0);

private:
    template <class C> C* Bound(C* control, const char* field);
    QWidget* m_owner;
    dbctrls::DataSource* m_source;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_page = nullptr;
    QGridLayout* m_grid = nullptr;
    QFormLayout* m_form = nullptr;
    int m_lastRow = -1;
};

// The caption and page of the control showing a field ("Firma" on "COCO-Daten"), searched
// below the window; false when no control shows it.
bool FieldPlace(QWidget* window, const db::DataSet* dataSet, const QString& field, QString* caption,
                QString* page, QWidget** control = nullptr);
// Raises the error again naming the field as the clerk sees it (caption and page), with the
// page shown and the field focused; unchanged when no control shows the field.
[[noreturn]] void NameFieldInError(QWidget* window, const db::FieldError& error);
