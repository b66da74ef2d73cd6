// Reads the sediment tables of the mapping-table file: the SEDIMENTS classes and the
// SOIL_EROSION_PROPS table per class, for the sediment set-up.
#include "transport/sediment_tables.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "transport/transport_records_state.h"

namespace {

// Values of a SEDIMENTS row begin at this character (one-based).
constexpr std::size_t sed_value_column = 41;
// Longest output file name of a sediment class.
constexpr std::size_t max_sed_file_name = 1023;
// Value columns of the tables read here.
constexpr int erosion_fixed_columns = 5;
// How far the size-class fractions of one soil may sum away from 1.
constexpr double sed_fraction_tolerance = 0.001;

// The five erosion values of one SOIL_EROSION_PROPS row (values[1..5]: splash K, detachment
// coefficient, detachment exponent, critical shear, sediment erodibility). A sediment
// erodibility that is negative or not a number is refused; a splash K, detachment coefficient
// or exponent that is not above 0, or a critical shear below 0, is replaced by the overland
// step's default, and a warning says so; a value beyond the top of its range is refused. False
// after a reported fault.
bool erosion_row_sound(const char* file_name, int row, int id, const double* values) {
  const double sed_k = values[5];
  if (!(sed_k >= 0.0)) {
    stop_with_message(
        "Error: SED_K of id %d in table SOIL_EROSION_PROPS of mapping table file %s is %g; the "
        "sediment erodibility must be a number of 0 or more\n",
        id, file_name, sed_k);
    return false;
  }
  const struct {
    const char* name;
    double value;
    bool replaced;
    double fallback;
    const input_range& range;
  } defaults[] = {
      {"SPLASH_K", values[1], !(values[1] > 0.0), 60.0, splash_coeff_range},
      {"DETACH_COEF", values[2], !(values[2] > 0.0), 2e-05, detach_coeff_range},
      {"DETACH_EXP", values[3], !(values[3] > 0.0), 1.0, detach_exponent_range},
      {"DETACH_CRIT", values[4], !(values[4] >= 0.0), 0.0, detach_critical_range},
      {"SED_K", sed_k, false, 0.0, sed_k_range},
  };
  for (const auto& d : defaults) {
    if (!d.replaced && !value_in_range(d.range, d.value)) {
      stop_with_message(
          "Error: row %d (id %d) of table SOIL_EROSION_PROPS in mapping table file %s gives the "
          "%s %.10g, outside its range, %s.\n",
          row, id, file_name, d.range.quantity, d.value, input_range_text(d.range).c_str());
      return false;
    }
  }
  for (const auto& d : defaults)
    if (d.replaced)
      printf(
          "Warning: %s of id %d in table SOIL_EROSION_PROPS of mapping table file %s is %g; the "
          "default %g is used\n",
          d.name, id, file_name, d.value, d.fallback);
  return true;
}

}  // namespace

void report_missing_sed_table(const char* file_name) {
  // The line goes where the message before it went: the console and the run's echo file.
  char text[2560];  // room for a file name of the longest the cards take and the line
  const auto say = [&text] { error_print(run_error.error_echo_file, text); };
  // What a line read, as text a console shows: at most 60 characters, a byte that is not a
  // printable character as '?'.
  const auto shown = [](const std::string& line) {
    std::string out = line.substr(0, 60);
    for (char& ch : out)
      if (!std::isprint(static_cast<unsigned char>(ch))) ch = '?';
    return line.size() > 60 ? out + "..." : out;
  };
  if (file_name == nullptr || file_name[0] == '\0') {
    snprintf(text, sizeof text,
             "  no mapping table file (MAPPING_TABLE) gives the SEDIMENTS table\n");
    return say();
  }
  file_handle h;
  if (!file_handle_open(h, file_name, "r")) {
    snprintf(text, sizeof text, "  mapping table file %s cannot be opened\n", file_name);
    return say();
  }
  std::error_code ec;
  if (std::filesystem::is_directory(h.path, ec)) {
    snprintf(text, sizeof text, "  mapping table file %s is a folder, not a file\n", file_name);
    return say();
  }
  std::string line;
  if (read_text_line(line, h) == 0) {
    snprintf(text, sizeof text, "  mapping table file %s is empty: line 1 holds nothing\n",
             file_name);
    return say();
  }
  if (line.compare(0, strlen(map_table_magic), map_table_magic) != 0) {
    snprintf(text, sizeof text, "  mapping table file %s: line 1 reads \"%s\", not %s\n", file_name,
             shown(line).c_str(), map_table_magic);
    return say();
  }
  rewind(h.fp);
  h.lines_read = 0;
  if (map_table_find_sed(h) == 0) {
    snprintf(text, sizeof text,
             "  mapping table file %s holds no SEDIMENTS table in its %ld lines\n", file_name,
             h.lines_read);
    return say();
  }
  const long header = h.lines_read;
  if (read_text_line(line, h) == 0) {
    snprintf(text, sizeof text,
             "  table SEDIMENTS of mapping table file %s ends after its header line %ld\n",
             file_name, header);
    return say();
  }
  snprintf(text, sizeof text,
           "  table SEDIMENTS of mapping table file %s: line %ld reads \"%s\"; it must be NUM_SED "
           "and a count of at least 1\n",
           file_name, h.lines_read, shown(line).c_str());
  say();
}

int read_sed_table(const char* file_name, int& class_count, raw_array1d<double>& spec_grav,
                   raw_array1d<double>& part_diam, std::vector<std::string>& output_filename,
                   raw_array1d<double>& f_bind) {
  class_count = 0;
  file_handle h;
  if (!file_handle_open(h, file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, file_name);
    return 0;
  }
  if (map_table_find_sed(h) == 0) return 1;
  const int n = read_table_count(h, map_key_num_sed, file_name, "SEDIMENTS");
  if (n < 0) return 0;
  if (n == 0) return 1;

  std::string line;
  read_text_line(line, h);  // the column-header line
  // The rows are gathered as they are read, so that a count beyond the rows present costs no
  // memory before the table is found short.
  std::vector<double> values;
  std::vector<std::string> names(1);
  for (int s = 1; s <= n; ++s) {
    if (read_text_line(line, h) == 0) {
      stop_with_message(
          "Error: table SEDIMENTS of mapping table file %s ends after %d of its %d rows\n",
          file_name, s - 1, n);
      return 0;
    }
    std::string rest = line.size() >= sed_value_column ? line.substr(sed_value_column - 1) : "";
    std::string token;
    for (int v = 1; v <= 3; ++v) {
      double value = 0.0;
      if (next_token(rest, token) == 0 || !parse_double(token, value)) {
        stop_with_message(
            "Error: row %d of table SEDIMENTS in mapping table file %s needs a specific gravity, "
            "a particle diameter and a binding fraction from character 41 on\n",
            s, file_name);
        return 0;
      }
      values.push_back(value);
    }
    // A class needs a grain that exists and is heavier than water: settling velocities and
    // capacities divide by the diameter and by the submerged weight.
    const double gravity = values[values.size() - 3], diameter = values[values.size() - 2];
    if (!(gravity > 1.0) || !(diameter > 0.0)) {
      stop_with_message(
          "Error: size class %d of table SEDIMENTS in mapping table file %s has %s %g; it must "
          "be above %s\n",
          s, file_name, gravity > 1.0 ? "the particle diameter" : "the specific gravity",
          gravity > 1.0 ? diameter : gravity, gravity > 1.0 ? "0 mm" : "1");
      return 0;
    }
    // The bound fraction is the share of the class that carries bound constituents.
    const double bound = values.back();
    if (!value_in_range(sed_bound_fraction_range, bound)) {
      stop_with_message(
          "Error: size class %d of table SEDIMENTS in mapping table file %s has the bound "
          "fraction %g; it must lie from %s\n",
          s, file_name, bound, input_range_text(sed_bound_fraction_range).c_str());
      return 0;
    }
    // Beyond the floor above, a grain no heavier than the densest metal, narrower than a metre.
    const struct {
      double value;
      const input_range& range;
    } grain[] = {{gravity, sed_specific_gravity_range}, {diameter, sed_diameter_range}};
    for (const auto& g : grain) {
      if (value_in_range(g.range, g.value)) continue;
      stop_with_message(
          "Error: size class %d of table SEDIMENTS in mapping table file %s gives the %s %.10g, "
          "outside its range, %s.\n",
          s, file_name, g.range.quantity, g.value, input_range_text(g.range).c_str());
      return 0;
    }
    if (next_token(rest, token) == 0 || token.size() > max_sed_file_name) {
      stop_with_message(
          "Error: row %d of table SEDIMENTS in mapping table file %s needs an output file name "
          "of at most %zu characters after its three values\n",
          s, file_name, max_sed_file_name);
      return 0;
    }
    names.push_back(token);
  }

  alloc_1d_double(spec_grav, n, "spec_grav");
  alloc_1d_double(part_diam, n, "part_diam");
  alloc_1d_double(f_bind, n, "f_bind");
  if (spec_grav.empty() || part_diam.empty() || f_bind.empty()) {
    stop_with_message("Error: no memory for the %d sediment classes of mapping table file %s\n", n,
                      file_name);
    return 0;
  }
  for (int s = 1; s <= n; ++s) {
    const std::size_t first = static_cast<std::size_t>(s - 1) * 3;
    spec_grav[s] = values[first];
    part_diam[s] = values[first + 1];
    f_bind[s] = values[first + 2];
  }
  output_filename = std::move(names);
  class_count = n;
  return 1;
}

int read_erosion_table(model_state& ms, const char* file_name, const erosion_columns& outputs,
                       raw_array3d<double>& sed_fract, int class_count) {
  file_handle h;
  id_table t;
  if (!open_id_table(ms, h, file_name, map_table_soil_erosion, t)) return 0;
  const int sed_count = read_table_count(h, map_key_num_sed, file_name, "SOIL_EROSION_PROPS");
  if (sed_count < 0) return 0;
  if (sed_count != class_count) {
    set_error_values(class_count, sed_count);
    report_error_now(err_sediment_count_mismatch);
    return 0;
  }
  const int cells = ms.cell_count;
  // Every cell and class needs its entry of five slots.
  if (class_count > 0 && (sed_fract.plane_count() < cells || sed_fract.row_count() < class_count ||
                          sed_fract.col_count() < sed_fract_slot_count - 1)) {
    stop_with_message(
        "Error: the sediment fractions of %d cells and %d classes (%d slots each) cannot take "
        "table SOIL_EROSION_PROPS of %d cells and %d classes\n",
        sed_fract.plane_count(), sed_fract.row_count(),
        sed_fract.empty() ? 0 : sed_fract.col_count() + 1, cells, class_count);
    return 0;
  }
  if (!read_id_table_rows(ms, h, file_name, map_table_soil_erosion,
                          erosion_fixed_columns + class_count, t))
    return 0;

  // Every id's erosion values: a sediment erodibility that is a number of 0 or more, and
  // detachment values the overland step can use (one it cannot is replaced there by a default,
  // said here once per id), and a soil shared out among the size classes: each fraction from 0
  // to 1, together summing to 1.
  for (int row = 1; row <= t.n; ++row) {
    if (!erosion_row_sound(file_name, row, t.ids[row], t.data[row])) return 0;
    double sum = 0.0;
    for (int s = 1; s <= class_count; ++s) {
      const double f = t.data[row][erosion_fixed_columns + s];
      if (!value_in_range(soil_class_fraction_range, f)) {
        stop_with_message(
            "Error: the fraction of size class %d of id %d in table SOIL_EROSION_PROPS of "
            "mapping table file %s is %g; it must lie from %s\n",
            s, t.ids[row], file_name, f, input_range_text(soil_class_fraction_range).c_str());
        return 0;
      }
      sum += f;
    }
    if (class_count > 0 && !(std::fabs(sum - 1.0) <= sed_fraction_tolerance)) {
      stop_with_message(
          "Error: the size-class fractions of id %d in table SOIL_EROSION_PROPS of mapping table "
          "file %s sum to %g; they must sum to 1 within %g\n",
          t.ids[row], file_name, sum, sed_fraction_tolerance);
      return 0;
    }
  }
  raw_array1d<double> values_by_id;
  if (!alloc_values_by_id(values_by_id, t.largest_id)) return 0;
  for (int column = 1; column <= erosion_fixed_columns; ++column) {
    raw_array1d<double>* out = outputs[static_cast<std::size_t>(column - 1)];
    if (out == nullptr) continue;
    table_store_row(t.data, t.n, column, t.ids, t.largest_id, values_by_id);
    if (map_gather_values(*out, values_by_id, t.grid, ms.index_map, ms.rows, ms.cols) == 0)
      return 0;
  }
  // Soil fractions per class, in their slot of each cell's entry: the k-th watershed cell, row by
  // row, is cell k; a cell of id 0 has no fraction in any class, and an id without a row of its
  // own reads 0.0 in every column and class, as in every table read by id.
  for (int s = 1; s <= class_count; ++s) {
    table_store_row(t.data, t.n, erosion_fixed_columns + s, t.ids, t.largest_id, values_by_id);
    int k = 0;
    for (int r = 1; r <= ms.rows; ++r) {
      for (int c = 1; c <= ms.cols; ++c) {
        if (ms.index_map[r][c] == 0) continue;
        if (++k > cells) break;
        const int id = t.grid[r][c];
        sed_fract[k][s][sed_fract_soil_slot] = id >= 1 ? values_by_id[id] : 0.0;
      }
    }
  }
  return 1;
}
