/*
 * Passes a dataset's signals on to the controls, which stay connected to this object while the
 * dataset behind it is exchanged. setDataSet() cuts the old links before it makes new ones, then
 * announces the change so that controls reload. Disabling holds back state, data and field
 * signals.
 */
#include "platform/dbctrls/DataSource.h"

#include "platform/db/DataSet.h"
#include "platform/dbctrls/TextFormat.h"

namespace dbctrls {

DataSource::DataSource(QObject* owner, db::DataSet* dataSet) : QObject(owner) {
    // controls show German text unless the program installed a formatter of its own
    if (!db::Field::textConverter().format) installGermanTextConverter();
    setDataSet(dataSet);
}

void DataSource::setDataSet(db::DataSet* ds) {
    if (ds == m_dataSet) return;
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_dataSet = ds;
    connectDataSet();
    Q_EMIT dataSetChanged();
    Q_EMIT stateChanged();
    Q_EMIT dataChanged();
}

void DataSource::connectDataSet() {
    if (!m_dataSet) return;
    m_links << connect(m_dataSet, &db::DataSet::stateChanged, this, [this] {
        if (m_enabled) Q_EMIT stateChanged();
    });
    m_links << connect(m_dataSet, &db::DataSet::dataChanged, this, [this] {
        if (m_enabled) Q_EMIT dataChanged();
    });
    m_links << connect(m_dataSet, &db::DataSet::fieldChanged, this, [this](db::Field* f) {
        if (m_enabled) Q_EMIT fieldChanged(f);
    });
    // Not tied to m_enabled: a post still collects pending text from the controls while the source
    // is disabled.
    m_links << connect(m_dataSet, &db::DataSet::updateRecord, this, &DataSource::updateRecord);
    m_links << connect(m_dataSet, &QObject::destroyed, this, [this] { setDataSet(nullptr); });
}

void DataSource::setEnabled(bool e) {
    if (e == m_enabled) return;
    m_enabled = e;
    // Changes made while disabled were dropped, so controls are told to reload.
    Q_EMIT stateChanged();
    Q_EMIT dataChanged();
}

bool DataSource::editing() const {
    return m_dataSet && m_dataSet->isEditing();
}

bool DataSource::edit() {
    if (!m_dataSet || !m_dataSet->active()) return false;
    // Comes before the autoEdit check: a dataset already in editing accepts input even when typing
    // may not start it.
    if (m_dataSet->isEditing()) return true;
    if (!m_autoEdit || !m_dataSet->canModify()) return false;
    m_dataSet->edit();
    return true;
}

} // namespace dbctrls
