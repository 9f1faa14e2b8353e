#pragma once
#include "engine/engine.h"
#include "engine/ui.h"

/// A text that shows a stored count: "coins" or "airstrike". The menu's weapon
/// shop and the play scene's panels both carry it.
class show_value : public engine::Behaviour {
public:
    enum class Values { Coins = 0, Airstrike = 1 };
    Values em_value = Values::Coins;

    void on_enable() override { calculate_values(); }
    void start() override { calculate_values(); }

    /// Shows the stored count `em_value` names on the text of this object.
    void calculate_values();
    /// Bound in the scene: pays 100 coins, then shows the stored "coins".
    void reward_complete();
    /// Bound in the scene; does nothing.
    void reward_btn_pressed() {}

private:
    void show(int value);
};

template <> struct engine::EnumNames<show_value::Values> {
    static constexpr std::array<std::string_view, 2> names{"Coins", "Airstrike"};
};
