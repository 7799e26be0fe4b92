#pragma once
// The small lookup lists of the addresses: the industries (BRANCHEN) here, the contact origins
// in uAdressenursprung; both are list editors.
#include "core/uListEditor.h"

// The industries an address may name (ADRESSEN.BRANCHE holds the BRANCHENID).
class TfmBranchen : public TfmListEditor {
    Q_OBJECT
public:
    explicit TfmBranchen(QWidget* owner = nullptr);
};
