#include "core/uApplication.h"

#include "platform/db/DataSet.h"
#include "platform/vcl/Dialogs.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void ShowCurrentException() {
    try {
        throw;
    } catch (const db::Abort&) {
        // an operation stopped on purpose: nothing to tell
    } catch (const std::exception& e) {
        vcl::ShowException(e);
    } catch (...) {
        vcl::MessageDlg(QStringLiteral("Unbekannter Fehler."), vcl::MsgDlgType::Error, vcl::mbOK);
    }
}

namespace {
// Key names Qt's German texts leave in English: the clerk's keyboard says "Eingabe".
class TGermanKeyNames : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QShortcut") == 0 && qstrcmp(source, "Return") == 0)
            return QStringLiteral("Eingabe");
        return {};
    }
    bool isEmpty() const override { return false; }
};
} // namespace

TQdrApplication::TQdrApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The interface is German whatever the workstation's language.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        qWarning("Qt's German translations (qtbase_de.qm) are missing: install qt6-translations-l10n");
    // installed last, asked first
    installTranslator(new TGermanKeyNames(this));
}

bool TQdrApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // the handler's dataset stays as the handler left it; the loop goes on
        ShowCurrentException();
        return false;
    }
}
