/*
 * Gives data-entry windows their shared widget behaviour: record insertion, the grey browse look,
 * tool buttons, the cancelled-contract questions and the margin label. SetControlsEditable walks a
 * container's children recursively and picks a treatment by widget type, with the palette helpers
 * doing the colouring. The dynamic property "tag" carries state from a browse call to the next
 * edit call, so other code must not use it on these widgets. ConfirmCancelledChange may change the
 * billing field itself but hands the cancelled value back to its caller.
 */
#include "core/uQuandrelControls.h"

#include "core/uQuandrelLib.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

// ---- Data-entry helpers --------------------------------------------------------------------

void InsertAfterCurrent(db::DataSet& dataSet) {
    // With records A, B, C and A current, B becomes current and the insert lands between A and B;
    // with C current, eof leads to the append.
    dataSet.next();
    if (dataSet.eof())
        dataSet.append();
    else
        dataSet.insert();
}

bool IsDataAwareControl(const QObject* o) {
    // Climbing the superclasses makes a window's own subclass of a dbctrls control count too; a
    // null object gives false.
    for (const QMetaObject* m = o ? o->metaObject() : nullptr; m; m = m->superClass())
        if (qstrncmp(m->className(), "dbctrls::", 9) == 0) return true;
    return false;
}

namespace {
void setBase(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}
// A widget that paints its text area with a child (the date editor's line edit, the memo's
// viewport): under a style sheet the palette does not reach that child by itself.
void setBaseWithInner(QWidget* w, const QColor& c) {
    setBase(w, c);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) setBase(area->viewport(), c);
    for (QLineEdit* inner : w->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        setBase(inner, c);
}
int tagOf(const QWidget* w) {
    // A widget without the property yields 0, so one that was never locked needs no set-up.
    return w->property("tag").toInt();
}
// Data-aware check boxes and date pickers are disabled while browsing (tag 1) and enabled
// again for editing; one the window disabled itself (tag 0) stays as it is.
void lockForBrowse(QWidget* w, bool editable) {
    if (!editable) {
        w->setEnabled(false);
        w->setProperty("tag", 1);
    } else if (tagOf(w) != 0) {
        w->setEnabled(true);
        w->setProperty("tag", 0);
    }
}
} // namespace

void SetControlsEditable(QWidget* container, bool editable) {
    if (!container) return;
    const QColor browse(0xD0, 0xD0, 0xD0);
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor colour = editable ? window : browse;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Layouts, actions and datasets fail the cast; child dialogs and menus are windows of
        // their own and keep their look.
        if (!w || w->isWindow()) continue;
        const bool dataAware = IsDataAwareControl(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // A read-only or disabled data-aware edit stays grey even while editing; a plain
            // read-only edit is not touched at all.
            if (dataAware)
                setBase(e, !e->isReadOnly() && e->isEnabled() ? colour : browse);
            else if (!e->isReadOnly())
                setBase(e, colour);
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            // This test must come first: disabled with tag 0 means someone else disabled the box.
            // An enabled box goes to tag 1 and disabled on browse, passes unchanged through a
            // second browse call, and returns to tag 0 and enabled on edit.
            if (tagOf(cb) == 0 && !cb->isEnabled()) {
                setBase(cb, browse); // disabled by the window itself: stays so
            } else if (!editable) {
                setBase(cb, colour);
                cb->setProperty("tag", 1);
                cb->setEnabled(false);
            } else if (tagOf(cb) == 1) {
                setBase(cb, colour);
                cb->setProperty("tag", 0);
                cb->setEnabled(true);
            } else {
                setBase(cb, window);
            }
        } else if (auto* ck = qobject_cast<QCheckBox*>(w)) {
            // A plain check box is coloured but stays usable while browsing.
            if (!dataAware)
                setBase(ck, colour);
            else
                lockForBrowse(ck, editable);
        } else if (auto* dp = qobject_cast<dbctrls::TDBDateTimePicker*>(w)) {
            setBaseWithInner(dp->editor(), colour);
            lockForBrowse(dp, editable);
        } else if (dataAware && (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                                 qobject_cast<QTextEdit*>(w))) {
            // These get the colour alone; their enabled state is left as it was.
            setBaseWithInner(w, colour); // spin boxes and the memo
        } else {
            // Everything else counts as a container, so group boxes and pages are searched to any
            // depth, and the line edit inside a plain spin box is coloured as a plain edit.
            SetControlsEditable(w, editable);
        }
    }
}

QToolButton* ActionButton(QAction* action, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QString ConfirmCancelledChange(bool checked, db::Field& billingField) {
    const auto ask = [](const QString& text) {
        return vcl::MessageDlg(text, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
    };
    // A refused reactivation returns the old value before the billing question, so nothing
    // changes.
    if (!checked && !ask(QStringLiteral("Wollen Sie diesen Datensatz wirklich reaktivieren?")))
        return QStringLiteral("j");
    const QString result = checked ? QStringLiteral("j") : QStringLiteral("n");
    const QString billing = billingField.asString();
    // A question comes up just for the pairs j/j and n/n, where cancelling and billing contradict
    // each other. Any other billing value, an empty one included, is left alone, and answering no
    // still returns the new cancelled value.
    if (result == QLatin1String("j") && billing == QLatin1String("j")) {
        if (ask(QStringLiteral(
                "Soll der Datensatz so angepasst werden, dass er nicht mehr automatisch abgerechnet wird?")))
            billingField.setValue(QStringLiteral("n"));
    } else if (result == QLatin1String("n") && billing == QLatin1String("n")) {
        if (ask(QStringLiteral(
                "Soll der Datensatz so angepasst werden, dass er wieder automatisch abgerechnet wird?")))
            billingField.setValue(QStringLiteral("j"));
    }
    return result;
}

void ShowMargin(const dbctrls::DataSource& source, const QString& purchaseColumn, const QString& saleColumn,
                QLabel* label, double purchaseRate, double defaultRateToEuro) {
    db::DataSet* ds = source.dataSet();
    // Without an open dataset the label keeps its former text and colour.
    if (!label || !ds || !ds->active()) return;
    const double margin =
        MarginPercent(ds->fieldByName(purchaseColumn)->asFloat(), ds->fieldByName(saleColumn)->asFloat(),
                      purchaseRate, defaultRateToEuro);
    // The text is rounded but the colour below tests the unrounded value: 12.34 shows as 12.3% in
    // black, while -0.04 rounds to zero and is still red.
    label->setText(vcl::Format(QStringLiteral("%.1f%%"), {margin}));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, margin >= 0 ? QColor(Qt::black) : QColor(Qt::red));
    label->setPalette(p);
}
