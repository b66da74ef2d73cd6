// The readers that scan their files by words or by fixed columns rather than by the shared line
// reader take a file saved by a Windows editor as UTF-8, which opens with a byte-order mark, as
// they take it without: the pipe junction and node location lists, the soil moisture location
// list, the replacement parameter list and the hydrometeorological file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "atmosphere/hydromet_input.h"
#include "channel/channel_startup.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "output/series_outputs.h"
#include "support/test_support.h"

using torva_test::process_state_guard;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// What a reader made of `path`: the values it kept, written out, or what it printed when it
// failed.
using reader = std::function<std::string(model_state& ms, const std::string& path)>;

// Joins entries 1 to n of a one-based array, each followed by a blank, so the junctions 4, 7 and 9
// give "4 7 9 "; with n of 0 it gives an empty string.
std::string ints(const raw_array1d<int>& a, int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s += std::to_string(a[k]) + " ";
  return s;
}

// Each reader runs twice on the same text, once as written and once opened by the byte-order mark.
// Both runs must keep the same values and leave the error code and the fatal flag at zero, and
// whatever the reader printed is shown beside a mismatch.
TEST(ByteOrderMarks, ReadersThatScanByWordsOrColumnsPassOverTheMark) {
  struct mark_case {
    const char* reader_name;
    std::string text;
    std::string kept;  // what the reader keeps of the text
    // Each lambda opens its own file from the path and turns what the reader kept into a string,
    // so both runs are compared as text.
    reader read;
  };
  const mark_case cases[] = {
      {"pipe junction locations", "3\n4\n7\n9\n", "3: 4 7 9 ",
       [](model_state& ms, const std::string& path) {
         // The switch and the open handle go into the model state because the reader is given
         // nothing but the model state.
         ms.channel.superlink_junc_location_on = 1;
         file_handle_open(ms.input.superlink_junc_location_file, path.c_str(), "r");
         read_superjunction_locations(ms);
         // The count read from the list's first word leads the string, so the value written next
         // to the mark is checked first.
         return std::to_string(ms.channel.sjunc_location_count) + ": " +
                ints(ms.channel.sjunc, ms.channel.sjunc_location_count);
       }},
      {"pipe node locations", "2\n1 3\n2 5\n", "2: 1 2 / 3 5 ",
       [](model_state& ms, const std::string& path) {
         ms.channel.superlink_node_location_on = 1;
         file_handle_open(ms.input.superlink_node_location_file, path.c_str(), "r");
         read_superlink_locations(ms);
         // Links and nodes are written as two runs split by "/", so "2\n1 3\n2 5\n" gives links 1
         // and 2 and nodes 3 and 5.
         const channel_state& ch = ms.channel;
         return std::to_string(ch.sl_location_count) + ": " +
                ints(ch.sl_link, ch.sl_location_count) + "/ " +
                ints(ch.sl_node, ch.sl_location_count);
       }},
      {"soil moisture locations", "2\n2 1\n1 2\n", "2: 3 2 ",
       [](model_state& ms, const std::string& path) {
         // A 2 x 2 index map numbered row by row puts cell 3 at row 2 column 1 and cell 2 at row 1
         // column 2, so the pairs "2 1" and "1 2" come back as the cells "3 2".
         ms.cell_count = 4;
         ms.index_map.allocate(2, 2);
         ms.index_map[1][1] = 1, ms.index_map[1][2] = 2, ms.index_map[2][1] = 3;
         ms.index_map[2][2] = 4;
         // The card flag, the file name (copied by snprintf and cut to its buffer) and the open
         // handle are all set, because the reader takes only the model state.
         ms.cards.in_theta_location_given = 1;
         snprintf(ms.input.names.in_theta_location, sizeof ms.input.names.in_theta_location, "%s",
                  path.c_str());
         file_handle_open(ms.input.in_theta_location_file, path.c_str(), "r");
         read_theta_locations(ms);
         const series_outputs_state& so = ms.output.series;
         return std::to_string(so.theta_locations) + ": " + ints(so.theta_cell, so.theta_locations);
       }},
      {"replacement parameter list", "2\n[N] \"%6.4lf\"\n[K] \"%d\"\n", "0: [N] [K] ",
       [](model_state& ms, const std::string& path) {
         // The list is walked through param_next, and the expected string holds the tags in the
         // order the file gives them, after the reader's return of 0.
         const int got = read_replace_params(ms.input.replace, path.c_str());
         std::string s = std::to_string(got) + ": ";
         for (replace_param* p = ms.input.replace.replace_list; p != nullptr; p = p->param_next)
           s += p->param_tag + " ";
         return s;
       }},
      {"hydrometeorological file (OBU)",
       "2001 1 1 0 29.92 50 30 10 50 100.0 200.0\n2001 1 1 1 29.92 50 30 10 50 100.0 200.0\n",
       "0: 2 records from 2001-1-1 0h",
       [](model_state&, const std::string& path) {
         // The OBU scan takes a stdio stream, opened and closed here. The string shows its return,
         // the record count and the first record's year, month, day and hour from span.first[0] to
         // span.first[3].
         FILE* fp = fopen(path.c_str(), "r");
         hmet_reader_state rs;
         hmet_span span;
         const int got = hmet_scan(fp, path.c_str(), hmet_format::obu, rs, span, true);
         fclose(fp);
         return std::to_string(got) + ": " + std::to_string(span.record_count) + " records from " +
                std::to_string(span.first[0]) + "-" + std::to_string(span.first[1]) + "-" +
                std::to_string(span.first[2]) + " " + std::to_string(span.first[3]) + "h";
       }},
  };
  for (const mark_case& c : cases) {
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(std::string(c.reader_name) + (mark.empty() ? ", no mark" : ", a mark"));
      // A fresh guard, folder and model state for each run, so the run with the mark finds neither
      // the list nor the error state of the run without it.
      process_state_guard guard;
      temp_dir dir;
      auto ms = std::make_unique<model_state>();
      write_file(dir.file("list.txt"), mark + c.text);
      stdout_capture out;
      const std::string kept = c.read(*ms, dir.file("list.txt"));
      const std::string printed = out.stop();
      EXPECT_EQ(kept, c.kept) << printed;
      EXPECT_EQ(run_error.error_code, 0) << printed;
      EXPECT_EQ(run_error.error_fatal, 0) << printed;
    }
  }
}

}  // namespace
