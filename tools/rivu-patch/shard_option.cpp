#include "shard_option.h"

#include <charconv>

namespace rivu::patch {

namespace {

bool ReadIndex(const std::string& text, unsigned long long& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // At most ten characters with no sign, fully consumed, so any value accepted is below 10^10.
  return !text.empty() && text.size() <= 10 && text[0] != '-' && text[0] != '+' &&
         error == std::errc() && at == end;
}

}  // namespace

bool ParseShardValue(const std::string& text, const EnvironmentReader& environment,
                     ShardNumber& number, std::string& problem) {
  const std::string form = "--shard needs I/N or auto/N, N from 1 to " +
                           std::to_string(kMaxShards) + " and I from 0 to N-1";
  const size_t slash = text.find('/');
  unsigned long long index = 0, count = 0;
  if (slash == std::string::npos || !ReadIndex(text.substr(slash + 1), count) || count == 0 ||
      count > kMaxShards) {
    problem = form;
    return false;
  }
  const std::string first = text.substr(0, slash);
  if (first == "auto") {
    // When both variables are set, Slurm's is used.
    const char* slurm = environment("SLURM_ARRAY_TASK_ID");
    const char* kubernetes = environment("JOB_COMPLETION_INDEX");
    if (slurm && *slurm) {
      unsigned long long minimum = 0;
      const char* min = environment("SLURM_ARRAY_TASK_MIN");
      // A minimum above the task id is refused. For example, array 1-4 with task 3 gives index 2.
      if (!ReadIndex(slurm, index) || (min && *min && !ReadIndex(min, minimum)) ||
          minimum > index) {
        problem = "--shard auto/N: SLURM_ARRAY_TASK_ID or SLURM_ARRAY_TASK_MIN is not a number";
        return false;
      }
      index -= minimum;
    } else if (kubernetes && *kubernetes) {
      if (!ReadIndex(kubernetes, index)) {
        problem = "--shard auto/N: JOB_COMPLETION_INDEX is not a number";
        return false;
      }
    } else {
      problem =
          "--shard auto/N needs SLURM_ARRAY_TASK_ID (a Slurm array task) or "
          "JOB_COMPLETION_INDEX (a Kubernetes Indexed Job)";
      return false;
    }
    // The check runs after the minimum is taken off, so auto/4 on task 4 of an array 1-4 gives 3
    // and passes.
    if (index >= count) {
      problem = "--shard auto/" + std::to_string(count) + ": the task's index " +
                std::to_string(index) + " is not below " + std::to_string(count);
      return false;
    }
  } else if (!ReadIndex(first, index) || index >= count) {
    problem = form;
    return false;
  }
  // Both casts are in range: count is at most kMaxShards and index is below count.
  number.index = static_cast<unsigned>(index);
  number.count = static_cast<unsigned>(count);
  return true;
}

}  // namespace rivu::patch
