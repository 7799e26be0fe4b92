#include "tests/support/Dialogs.h"

namespace testdb {

DialogRecorder::DialogRecorder() {
    m_previous = vcl::SetMessageResponder([this](const vcl::DialogRequest& r) {
        asked << r;
        return r.buttons.testFlag(vcl::mbYes) ? answer : int(vcl::mrOk);
    });
}

DialogRecorder::~DialogRecorder() { vcl::SetMessageResponder(m_previous); }

QStringList DialogRecorder::texts() const {
    QStringList t;
    for (const vcl::DialogRequest& r : asked) t << r.text;
    return t;
}

bool DialogRecorder::saw(const QString& start) const {
    for (const vcl::DialogRequest& r : asked)
        if (r.text.startsWith(start)) return true;
    return false;
}

} // namespace testdb
