#pragma once
// build's --shard option: which share of a build spread over several machines this run makes.
#include <functional>
#include <string>

#include "shard_split.h"

namespace rivu::patch {

// Reads an environment variable: its value, or nullptr when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// Reads the value of --shard: "I/N", or "auto/N" with I taken from the batch system the run is
// a task of: SLURM_ARRAY_TASK_ID (less SLURM_ARRAY_TASK_MIN when that is set, so an array
// 1-N works too) or JOB_COMPLETION_INDEX (a Kubernetes Indexed Job). False with `problem`
// set for anything else.
bool ParseShardValue(const std::string& text, const EnvironmentReader& environment,
                     ShardNumber& number, std::string& problem);

}  // namespace rivu::patch
