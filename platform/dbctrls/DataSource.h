#pragma once
#include <QObject>
#include <QPointer>

#include "platform/db/DataSet.h"

namespace db {
class DataSet;
class Field;
} // namespace db

namespace dbctrls {

// Links controls to a dataset: they listen here instead of to the dataset itself, so a
// window can switch datasets under its controls, and autoEdit decides whether typing
// into a control puts the dataset into editing.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* owner = nullptr, db::DataSet* dataSet = nullptr);

    db::DataSet* dataSet() const { return m_dataSet; }
    void setDataSet(db::DataSet* ds);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool a) { m_autoEdit = a; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool e);

    // What a control calls before it writes a value: edits when allowed, else false.
    bool edit();
    // True while the dataset is in editing or inserting.
    bool editing() const;

Q_SIGNALS:
    void stateChanged(); // open, close, edit, insert, browse
    void dataChanged();  // the record or its values changed: controls reload
    void fieldChanged(db::Field* field);
    void updateRecord();   // before a post: controls write pending text
    void dataSetChanged(); // another dataset was assigned

private:
    void connectDataSet();
    QPointer<db::DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
    bool m_autoEdit = true;
    bool m_enabled = true;
};

} // namespace dbctrls
