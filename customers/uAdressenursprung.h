#pragma once
// Where contacts come from: the list ADRESSENURSPRUNG offers the address window. An address
// keeps the text itself (ADRESSEN.URSPRUNG), so renaming or deleting an entry here leaves the
// addresses as they are.
#include "core/uListEditor.h"

class TfmAdressenUrsprung : public TfmListEditor {
    Q_OBJECT
public:
    explicit TfmAdressenUrsprung(QWidget* owner = nullptr);
};
