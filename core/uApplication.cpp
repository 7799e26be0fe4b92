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

TQdrApplication::TQdrApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_qtTexts(new QTranslator(this)) {
    // The interface is German whatever the workstation's language.
    if (m_qtTexts->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(m_qtTexts);
    else
        qWarning("Qt's German translations (qtbase_de.qm) are missing: install qt6-translations-l10n");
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
