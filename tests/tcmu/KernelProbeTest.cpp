// What the Linux sr driver asks a drive on a plain SCSI transport (a target's loopback LUN) when it
// binds it, and what it concludes from the answers: the model must answer these for the kernel to
// take the recorder for a writer.

#include <gtest/gtest.h>

#include <vector>

#include "vrec/VirtualRecorder.h"

namespace velmarond::vrec {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Answer {
  device::PassThroughResult Result;
  Bytes Data;
};

Answer Ask(VirtualRecorder& recorder, const Bytes& cdb, std::size_t length) {
  Answer answer;
  answer.Data.assign(length, 0);
  answer.Result = recorder.Execute(cdb, device::DataDirection::In, answer.Data);
  answer.Data.resize(length - answer.Result.Residual);
  return answer;
}

// The capabilities page as MODE SENSE (6) and (10) return it: the kernel asks with the 6-byte form
// only and never falls back to the other; a refusal makes it print "scsi-1 drive" and mask off every
// writing ability of the drive.
TEST(KernelProbe, CapabilitiesPageComesWithBothModeSenseForms) {
  VirtualRecorder recorder(DriveDescription{});
  const Answer six = Ask(recorder, {0x1A, 0x00, 0x2A, 0x00, 0x80, 0x00}, 128);
  ASSERT_EQ(six.Result.ScsiStatus, 0x00) << "MODE SENSE (6) refused";
  const Answer ten = Ask(recorder, {0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0x00, 0x80, 0x00}, 128);
  ASSERT_EQ(ten.Result.ScsiStatus, 0x00);
  ASSERT_GE(six.Data.size(), 4u + 2u);
  EXPECT_EQ(six.Data[0], six.Data.size() - 1) << "mode data length of the 6-byte header";
  EXPECT_EQ(six.Data[3], 0) << "no block descriptors";
  EXPECT_EQ(six.Data[4] & 0x3F, 0x2A);
  ASSERT_GE(ten.Data.size(), 8u);
  EXPECT_EQ(Bytes(six.Data.begin() + 4, six.Data.end()), Bytes(ten.Data.begin() + 8, ten.Data.end()))
      << "the same page behind either header";
}

// Short allocation lengths cut the reply; an unknown page and saved values are refused as in the 10-byte form.
TEST(KernelProbe, ModeSense6FieldsAndRefusals) {
  struct Case {
    const char* Name;
    Bytes Cdb;
    std::uint8_t Status;
    std::size_t Length;  // bytes returned when good
  };
  const Case cases[] = {
      {"header only", {0x1A, 0x00, 0x2A, 0x00, 0x04, 0x00}, 0x00, 4},
      {"nothing asked", {0x1A, 0x00, 0x2A, 0x00, 0x00, 0x00}, 0x00, 0},
      {"unknown page", {0x1A, 0x00, 0x3B, 0x00, 0xFF, 0x00}, 0x02, 0},
      {"saved values", {0x1A, 0x00, 0xEA, 0x00, 0xFF, 0x00}, 0x02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    VirtualRecorder recorder(DriveDescription{});
    const Answer answer = Ask(recorder, c.Cdb, 255);
    EXPECT_EQ(answer.Result.ScsiStatus, c.Status);
    if (c.Status == 0x00) EXPECT_EQ(answer.Data.size(), c.Length);
  }
}

}  // namespace
}  // namespace velmarond::vrec
