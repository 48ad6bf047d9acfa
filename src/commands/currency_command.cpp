/*
 * Reads the stored rates while `db` holds the lock, which is released on return; an empty optional
 * from the store becomes a fixed failure text.
 */
#include "src/commands/currency_command.h"

#include "src/app/app_state.h"
#include "src/db/currency_store.h"

namespace quelto::commands {

BodyResult<std::string> get_currency_json_tauri(app::AppState& state) {
  auto db = state.db.lock();
  std::optional<std::string> all = db::load_all_currency_json(*db);
  if (!all) return std::unexpected("the stored currency rates cannot be read");
  return std::move(*all);
}

void register_currency_command(CommandBodies& bodies) {
  bodies.calculator.get_currency_json_tauri = get_currency_json_tauri;
}

}  // namespace quelto::commands
