// bench-delta make OLD NEW DELTA     writes the delta from OLD to NEW (the publisher's settings)
// bench-delta copies OLD NEW DELTA   the same in the copy form whatever the size
// bench-delta apply OLD DELTA OUT    writes the new file
// Exits 1 with the library's message when the delta is not made or does not apply.
#include <cstdint>
#include <cstdio>
#include <string>

#include "delta/delta_apply.h"
#include "delta/delta_create.h"
#include "delta/delta_format.h"

int main(int argc, char** argv) {
  using namespace rivu::delta;
  const std::string command = argc == 5 ? argv[1] : "";
  if (command == "make" || command == "copies") {
    DeltaCreateOptions options;
    if (command == "copies") options.form = DeltaForm::kCopies;
    const DeltaCreateResult r = CreateDelta(argv[2], argv[3], argv[4], options);
    if (r.status == DeltaCreateStatus::Created) return 0;
    std::fprintf(stderr, "bench-delta: %s\n", r.message.c_str());
    return 1;
  }
  if (command == "apply") {
    DeltaApplyOptions options;
    options.maxOutputSize = UINT64_MAX;
    const DeltaApplyResult r = ApplyDelta(argv[2], argv[3], argv[4], options);
    if (r.status == DeltaApplyStatus::Applied) return 0;
    std::fprintf(stderr, "bench-delta: %s: %s\n", DeltaApplyStatusName(r.status),
                 r.message.c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: bench-delta make|copies OLD NEW DELTA | apply OLD DELTA OUT\n");
  return 2;
}
