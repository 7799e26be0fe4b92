#pragma once
// The article types (ARTIKELARTEN) as a list window. By default a picker: the list with
// "Übernehmen" and "Abbrechen" and no editing tool bar; the main menu switches it to its
// maintenance mode before showing.
#include "core/uListEditor.h"

class QPushButton;

class TfmArtikelarten : public TfmListEditor {
    Q_OBJECT
public:
    explicit TfmArtikelarten(QWidget* owner = nullptr);

    bool MaintenanceMode = false;
    QPushButton *btnApply, *btnCancel;

    // Positions the list on the first type starting with the text, ignoring case.
    bool Positionieren(const QString& artikelart);
    // ARTIKELART of the current row.
    QString Artikelart() const;
    int ShowModal() override;

private:
    void ModusAnwenden();
};
