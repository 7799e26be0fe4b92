#pragma once
// The dataset actions of the editing windows' tool bars and menus: pessimistic record locks for
// edit and delete, a commit after post and a rollback after cancel, and the hand-over to the
// window's insert mode. Each action works on the dataset of its data source and on its window,
// the TQuandrelForm it belongs to (its nearest ancestor of that kind). An action made with a
// widget as owner is added to that widget, so its shortcut works without a button.
#include "platform/db/DataSet.h"
#include "platform/dbctrls/DataSource.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class TQuandrelForm;

// Common ground: data source, enabled-update from the dataset's state, the window.
class TQdrDataSetAction : public QAction {
    Q_OBJECT
public:
    // Concrete actions call SetDataSource at the end of their constructors (virtuals then work).
    TQdrDataSetAction(QObject* owner, const QString& caption, const QKeySequence& shortcut = {});

    dbctrls::DataSource* DataSource() const { return m_source; }
    virtual void SetDataSource(dbctrls::DataSource* source);
    db::DataSet* DataSet() const;
    TQuandrelForm* Window() const;

    // Recomputes enabled from the dataset (called on each state and data change).
    void UpdateEnabled();
    // Runs the action as a trigger does; errors rise to the caller.
    virtual void Execute() = 0;

protected:
    virtual bool ComputeEnabled(db::DataSet& ds) const = 0;

private:
    void Triggered();
    QPointer<dbctrls::DataSource> m_source;
    QList<QMetaObject::Connection> m_links;
};

// Actions that lock the record of their dataset's table by a key field.
class TQdrLockingDataSetAction : public TQdrDataSetAction {
    Q_OBJECT
public:
    using TQdrDataSetAction::TQdrDataSetAction;
    ~TQdrLockingDataSetAction() override;
    void SetDataSource(dbctrls::DataSource* source) override;

    // The field whose value identifies the row; empty: no lock.
    QString LockField;
    // The table to lock; empty: taken from the bound db::Table at first use, and kept.
    QString TableName;

protected:
    // The text value of LockField in the current record ("" without LockField).
    QString LockKey() const;
    // True when the record may be changed: no lock needed, or LockRecord succeeded.
    bool Lock(const QString& key);
    // Commits the main transaction (UnlockRecord) for a table of the main transaction; true when
    // it did.
    bool Unlock(const QString& key);
    // A db::Table that works in its database's default transaction (not the window's own).
    bool IsMainTable() const;
    // A dataset of the window's own transaction (or one naming another transaction of its own).
    bool HasOwnTransaction() const;
    void RollbackAfterCancel(bool refresh);

    // Keeps fn on one event of the bound dataset, following the source to other datasets (the
    // dataset's earlier handlers stay and run too). Call before SetDataSource.
    using DataSetEvent = db::Handlers<void(db::DataSet&)> db::DataSet::*;
    void Hook(DataSetEvent event, std::function<void(db::DataSet&)> fn);

private:
    void Rehook();
    void Unhook();
    DataSetEvent m_event = nullptr;
    std::function<void(db::DataSet&)> m_hookFn;
    QPointer<db::DataSet> m_hooked;
    int m_hookId = 0;
};

// The navigation actions behave as the platform's: enabled while there is somewhere to go.
class TQdrDataSetNavigation : public TQdrDataSetAction {
    Q_OBJECT
public:
    enum class TNavigation { First, Prior, Next, Last };
    TQdrDataSetNavigation(QObject* owner, dbctrls::DataSource* source, TNavigation kind);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;

private:
    TNavigation m_kind;
};

// "E&rster", "&Vorheriger", "&Nächster", "Let&zter".
class TQdrDataSetFirst : public TQdrDataSetNavigation {
    Q_OBJECT
public:
    explicit TQdrDataSetFirst(QObject* owner, dbctrls::DataSource* source = nullptr)
        : TQdrDataSetNavigation(owner, source, TNavigation::First) {}
};
class TQdrDataSetPrior : public TQdrDataSetNavigation {
    Q_OBJECT
public:
    explicit TQdrDataSetPrior(QObject* owner, dbctrls::DataSource* source = nullptr)
        : TQdrDataSetNavigation(owner, source, TNavigation::Prior) {}
};
class TQdrDataSetNext : public TQdrDataSetNavigation {
    Q_OBJECT
public:
    explicit TQdrDataSetNext(QObject* owner, dbctrls::DataSource* source = nullptr)
        : TQdrDataSetNavigation(owner, source, TNavigation::Next) {}
};
class TQdrDataSetLast : public TQdrDataSetNavigation {
    Q_OBJECT
public:
    explicit TQdrDataSetLast(QObject* owner, dbctrls::DataSource* source = nullptr)
        : TQdrDataSetNavigation(owner, source, TNavigation::Last) {}
};

// "&Neu", F2: a closed dataset opens through the window's BeginInsertMode and OpenData first.
class TQdrDatasetInsert : public TQdrDataSetAction {
    Q_OBJECT
public:
    explicit TQdrDatasetInsert(QObject* owner, dbctrls::DataSource* source = nullptr);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;
};

// "&Bearbeiten", F3: locks, then edits; a refused lock shows the clerk's message.
class TQdrDataSetEdit : public TQdrLockingDataSetAction {
    Q_OBJECT
public:
    explicit TQdrDataSetEdit(QObject* owner, dbctrls::DataSource* source = nullptr);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;
};

// "S&peichern", F4: posts, unlocks, commits, ends the window's insert mode. A post that another
// path causes (scrolling in a grid) unlocks and commits as well.
class TQdrDataSetPost : public TQdrLockingDataSetAction {
    Q_OBJECT
public:
    explicit TQdrDataSetPost(QObject* owner, dbctrls::DataSource* source = nullptr);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;

private:
    void ForeignAfterPost(db::DataSet& ds);
    // Unlocks key and commits the dataset's transaction, also when there was no key to unlock
    // (a new row whose key the insert trigger draws).
    void CommitPosted(db::DataSet& ds, const QString& key);
    bool m_executing = false;
    QString m_key;
};

// "&Löschen", F8: asks, locks, deletes, unlocks.
class TQdrDataSetDelete : public TQdrLockingDataSetAction {
    Q_OBJECT
public:
    explicit TQdrDataSetDelete(QObject* owner, dbctrls::DataSource* source = nullptr);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;

private:
    QString m_key;
};

// "&Abbrechen", F10: asks "Wirklich abbrechen?", cancels, rolls back, unlocks. A cancel that another
// path causes (Escape in a grid) asks too in a visible window; No keeps the edit.
class TQdrDatasetCancel : public TQdrLockingDataSetAction {
    Q_OBJECT
public:
    explicit TQdrDatasetCancel(QObject* owner, dbctrls::DataSource* source = nullptr);
    void Execute() override;

protected:
    bool ComputeEnabled(db::DataSet& ds) const override;

private:
    void ForeignBeforeCancel(db::DataSet& ds);
    bool m_executing = false;
};

// ---- Web and mail addresses ----

// The URL a web address opens as: http and https (any case) as they are, no scheme: "http://"
// in front. Any other scheme, or a text that is no valid address: nothing, and *error says why.
std::optional<QUrl> WebAddressUrl(const QString& text, QString* error = nullptr);
// "mailto:" and the address percent-encoded.
QUrl MailAddressUrl(const QString& address);
// Every URL the program opens passes here (QDesktopServices::openUrl, never a shell).
bool OpenUrl(const QUrl& url);
// Installs an opener in place of the desktop's (tests); returns the previous one.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener SetUrlOpener(UrlOpener opener);

// The two address actions: enabled while their edit holds text.
class TInternetLaunchAction : public QAction {
    Q_OBJECT
public:
    TInternetLaunchAction(QObject* owner, QLineEdit* edit);
    QLineEdit* Edit() const { return m_edit; }
    void SetEdit(QLineEdit* edit);
    virtual void Execute() = 0;

private:
    QPointer<QLineEdit> m_edit;
    QMetaObject::Connection m_link;
};

// Opens the edit's text as a web address; a refused one is explained to the clerk.
class TInternetLaunchURLAction : public TInternetLaunchAction {
    Q_OBJECT
public:
    explicit TInternetLaunchURLAction(QObject* owner, QLineEdit* edit = nullptr)
        : TInternetLaunchAction(owner, edit) {}
    void Execute() override;
};

// Opens "mailto:" with the edit's text.
class TInternetLaunchMailAddrAction : public TInternetLaunchAction {
    Q_OBJECT
public:
    explicit TInternetLaunchMailAddrAction(QObject* owner, QLineEdit* edit = nullptr)
        : TInternetLaunchAction(owner, edit) {}
    void Execute() override;
};
