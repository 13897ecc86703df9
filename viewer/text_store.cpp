// The document: the integrity test that it is the one the program was made for, and the load into
// LineTable.
#include "viewer/viewer_program.h"

namespace viewer {

void ViewerProgram::OpenTestAndLoad() {
  rt.OpenForInput("nolt.txt", 1);

  s.checkTotal = 0;
  for (int item = 1; item <= check.items; ++item) {
    s.loopIndex = Wrap16(item);
    rt.SelectChannel(1);
    rt.ReadItem(s.checkItem);
    rt.EndRead();
    s.checkTotal = Wrap16(s.checkTotal + rt.Length(s.checkItem));
  }
  if (s.checkTotal != check.total) LeaveViewer();

  rt.CloseChannel(1);

  rt.AssignString(s.fileName, "NOLT.TXT    ");
  rt.OpenForInput(s.fileName, 1);
  {
    rt::RtString shown = rt.RightPart(s.fileName, 12);
    rt.AssignString(s.fileName, shown);
  }

  s.LineTable = rt.CreateStringTable(0, 500);

  // The table has room for 501 lines; a longer document keeps its first 501 and leaves the rest
  // unread rather than writing past the table.
  s.lineCount = 0;
  while (s.LineTable.contains(s.lineCount) && rt.AtEndOfFile(1) == 0) {
    rt.SelectChannel(1);
    rt.ReadLine(s.LineTable(s.lineCount));
    s.lineCount = Wrap16(s.lineCount + 1);
  }

  s.lastPage = Wrap16((s.lineCount + 1) / kRowsPerPage);
}

std::string_view ViewerProgram::PageLine(int index) const {
  return s.LineTable.contains(index) ? s.LineTable(index).view() : std::string_view{};
}

}  // namespace viewer
