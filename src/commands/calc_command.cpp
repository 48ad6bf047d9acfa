#include "src/commands/calc_command.h"

#include <cstdio>

#include "calculator/item.h"
#include "calculator/line_result.h"
#include "src/app/app_state.h"
#include "src/db/currency_store.h"

namespace quelto::commands {
namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The card's first text: the line's result. Money goes as its money record,
// which the card reads for the amount, the sign and the currency's name;
// every other result as the line's output text.
std::string result_text(const tallivore::CalcLineResult& line) {
  const auto& [output, node] = *line.result;
  const auto* value = node ? node->get<tallivore::AstNode::Item>() : nullptr;
  if (value && value->item && value->item->item_type_id() == tallivore::item_type::kMoney)
    return value->item->to_token_value().to_text();
  return output;
}

// The card's texts of one line that has a result: the result, then the
// second token's text, the value searched for.
void add_line_texts(const tallivore::CalcLineResult& line, std::vector<std::string>& reply) {
  reply.push_back(result_text(line));
  if (line.tokens.size() < 2) return;
  const auto& second = line.tokens[1]->token_type;
  if (second) reply.push_back(second->to_text());  // tokens of a result always carry a value
}

}  // namespace

CalcHost system_calc_host() { return CalcHost{platform::read_locale_number_marks, &common::system_clock()}; }

BodyResult<std::vector<std::string>> do_calc(const std::string& query_str, app::AppState& state,
                                             const CalcHost& host) {
  auto marks = host.read_marks();
  if (!marks) return std::unexpected(marks.error());
  const std::string zone = host.clock->local_zone_name(host.clock->now());

  auto engine = state.calculator.lock();
  // The database is held only while the rates are read: a long text must
  // not keep the commands that read the database waiting.
  auto rates = [&] {
    auto db = state.db.lock();
    return db::load_currency_rates(*db);
  }();
  if (!rates) return std::unexpected(rates.error());
  if (*rates) {
    for (const auto& [code, rate] : (*rates)->rates) engine->store_currency_rate(code, rate);
  }
  engine->set_decimal_mark(marks->decimal);
  engine->set_digit_group_mark(marks->group);

  // What the command prints goes out in one write: a text of many lines
  // prints a line for each.
  std::string printed = "Timezone : " + zone + "\n";
  if (auto applied = engine->apply_timezone(zone); applied) {
    printed += "Timezone set\n";
  } else {
    printed += "Error : " + applied.error() + "\n";
  }

  const tallivore::CalcResult result = engine->run_text("en", query_str);
  std::vector<std::string> reply;
  for (const auto& line : result.lines) {
    if (!line) {
      printed += "No query\n";
    } else if (!line->result) {
      printed += "Error : " + line->result.error() + "\n";
    } else {
      add_line_texts(*line, reply);
    }
  }
  print(printed);
  return reply;
}

void register_calc_command(CommandBodies& bodies) {
  bodies.calculator.do_calc = [host = system_calc_host()](const std::string& query_str, app::AppState& state) {
    return do_calc(query_str, state, host);
  };
}

}  // namespace quelto::commands
