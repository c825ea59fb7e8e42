// Host::RunAs: the host's own work, and the effect's functions called directly, served as during
// a command, with the in_data record handed back as it was on every way out.
#include <gtest/gtest.h>

#include <stdexcept>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/param_store.h"
#include "test_support.h"

namespace host_test {
namespace {

// Registers the module, sets up its parameters, then hands RunAs a lambda that checks from the
// inside what a command would see: the context, the current host and working parameter checkouts.
// A second run on the same records throws, so the normal and the exceptional exit are both held
// against the effect_ref saved at the start. Registration and setup must succeed first, hence the
// ASSERTs.
TEST(HostRunAs, ServesCallbacksAsInsideTheCommandAndRestoresEffectRef) {
  refhost::Host host(kModulePath);
  ASSERT_EQ(host.Register(), PF_Err_NONE);
  ASSERT_EQ(refhost::SetupParams(host).err, PF_Err_NONE);
  PF_InData in_data = host.MakeInData();
  PF_OutData out_data{};
  const PF_ProgPtr standing = in_data.effect_ref;

  const long long checkouts = host.params().checkouts();
  const int answer = host.RunAs(PF_Cmd_SMART_RENDER, in_data, out_data, [&] {
    EXPECT_NE(in_data.effect_ref, standing);
    const refhost::CallContext& context = refhost::Host::ContextOf(in_data.effect_ref);
    EXPECT_EQ(context.cmd, PF_Cmd_SMART_RENDER);
    EXPECT_EQ(context.in_data, &in_data);
    EXPECT_EQ(context.out_data, &out_data);
    EXPECT_EQ(refhost::CurrentHost(), &host);
    EXPECT_EQ(refhost::CurrentCall(), &context);
    refhost::ParamCheckout params(in_data, host.params().size());
    EXPECT_EQ(params.failed(), 0);
    return 7;
  });
  EXPECT_EQ(answer, 7);
  // A difference, because the counter may already have moved during setup.
  EXPECT_EQ(host.params().checkouts() - checkouts, host.params().size() - 1);
  // ParamCheckout went out of scope with the lambda, so each checkout must have its checkin by
  // now.
  EXPECT_EQ(host.params().unpaired_checkouts(), 0);
  EXPECT_EQ(in_data.effect_ref, standing);
  EXPECT_EQ(refhost::CurrentHost(), nullptr);

  EXPECT_THROW(host.RunAs(PF_Cmd_RENDER, in_data, out_data,
                          []() -> void { throw std::runtime_error("the work failed"); }),
               std::runtime_error);
  EXPECT_EQ(in_data.effect_ref, standing);
  EXPECT_EQ(refhost::CurrentCall(), nullptr);
}

}  // namespace
}  // namespace host_test
