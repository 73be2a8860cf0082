// A test suite run once for every kernel of the build and for the tests'
// own, each instance named by its kernel and skipped, with the kernel's
// name and needs, where the processor lacks it.
#ifndef QUENDLE_EACH_KERNEL_H
#define QUENDLE_EACH_KERNEL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/kernel.h"

namespace quendle::test {

class EachKernel : public testing::TestWithParam<const Kernel*> {
 protected:
  void SetUp() override {
    if (!GetParam()->supported()) {
      GTEST_SKIP() << GetParam()->name << ": the processor lacks " << GetParam()->needs;
    }
  }
  static const KernelSteps& steps() { return GetParam()->steps; }
};

// A kernel of the tests' own whose block is a whole chunk and whose masks
// are bits (whole_chunk_kernel.cc).
extern const Kernel WHOLE_CHUNK_KERNEL;

// The kernels of the build, and the tests' own.
inline std::vector<const Kernel*> all_kernels() {
  std::vector<const Kernel*> list;
  for (const Kernel& kernel : kernels()) list.push_back(&kernel);
  list.push_back(&WHOLE_CHUNK_KERNEL);
  return list;
}

inline std::string kernel_name(const testing::TestParamInfo<const Kernel*>& info) {
  return std::string(info.param->name);
}

}  // namespace quendle::test

// Runs the suite `fixture`, derived from EachKernel, for every kernel.
#define QUENDLE_FOR_EACH_KERNEL(fixture)                                                      \
  INSTANTIATE_TEST_SUITE_P(Kernels, fixture, testing::ValuesIn(quendle::test::all_kernels()), \
                           quendle::test::kernel_name)

#endif
