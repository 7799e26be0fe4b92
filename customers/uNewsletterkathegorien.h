#pragma once
// The newsletter categories, a list editor: each with the sender its newsletters go out from.
// The address window assigns addresses to them.
#include "core/uListEditor.h"

class TfmNewsletterKats : public TfmListEditor {
    Q_OBJECT
public:
    explicit TfmNewsletterKats(QWidget* owner = nullptr);
};
