// Chooses one symbol by name: a "Filter:" field above a scrolling grid of the symbols
// with their names (84-point columns, as many as fit). A single click highlights a symbol,
// a double click reports it through `onPick`, Escape calls `onCancel`. The picker neither
// stores the choice nor closes itself; its owner does both.
//
//   auto* picker = new SymbolPicker(SymbolPicker::filteredSymbols(shapeSymbolNames()),
//                                   [](const std::string& name) { ... }, [] { ... });
//
// The filter keeps the names that contain its text (case-sensitive), in their order. The
// grid is lazy: a symbol's picture is drawn when its cell first shows. Main thread.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QListView>
#include <QWidget>

namespace dovovo {

// The shapes a fill can take, in the order the fill editor offers them before sorting.
DOVOVO6_EXPORT const std::vector<std::string>& shapeSymbolNames();

class SymbolPickerModel;

class DOVOVO6_EXPORT SymbolPicker : public QWidget {
    Q_OBJECT
public:
    // The names of the symbol catalogue that `allowed` lists exactly (case-sensitive) and
    // that can be drawn here, sorted ascending; each name once, whatever order `allowed`
    // has.
    static std::vector<std::string> filteredSymbols(const std::vector<std::string>& allowed);

    SymbolPicker(std::vector<std::string> symbolNames, std::function<void(const std::string&)> onPick,
                 std::function<void()> onCancel, std::optional<std::string> selected = std::nullopt,
                 QWidget* parent = nullptr);
    ~SymbolPicker() override;

    QLineEdit* filterField() const { return filter_; }
    QListView* grid() const { return grid_; }
    // The names shown now, in order.
    std::vector<std::string> shownNames() const;
    const std::optional<std::string>& selected() const { return selected_; }
    // How many symbol pictures have been drawn (the grid draws only what it shows).
    int picturesDrawn() const;

    // The cell side, in points.
    static constexpr int kCellWidth = 84;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void select(const std::string& name);

    std::vector<std::string> symbolNames_;
    std::function<void(const std::string&)> onPick_;
    std::function<void()> onCancel_;
    std::optional<std::string> selected_;
    QLineEdit* filter_;
    QListView* grid_;
    SymbolPickerModel* model_;
};

}  // namespace dovovo
