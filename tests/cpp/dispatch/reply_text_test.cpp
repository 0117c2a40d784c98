// Replies with byte arrays: the one byte-array writer, the pieces a reply is
// made of, and the chunked reader the transports send them with, which must
// give exactly the text of the whole reply however small its chunks.
#include <gtest/gtest.h>

#include <random>

#include "dispatch/byte_array_text.h"
#include "dispatch/reply_text.h"

namespace tabulane::dispatch {
namespace {

std::string naive_array(const std::vector<uint8_t>& bytes) {
  std::string s = "[";
  for (size_t i = 0; i < bytes.size(); ++i) s += (i ? "," : "") + std::to_string(bytes[i]);
  return s + "]";
}

std::string read_all(Reply reply, size_t chunk) {
  ReplyTextReader reader(std::move(reply));
  std::string out, buf(chunk, '\0');
  while (size_t n = reader.read(buf.data(), buf.size())) {
    EXPECT_LE(n, chunk);
    out.append(buf.data(), n);
  }
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(out.size(), reader.size());
  return out;
}

TEST(ByteArrayText, EveryValueAndTheEmptyArray) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  for (const auto& bytes : {all, std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{255, 0, 7}}) {
    const std::string text = byte_array_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(text, naive_array(bytes));
    EXPECT_EQ(byte_array_text_size(bytes.data(), bytes.size()), text.size());
  }
}

TEST(ReplyText, BinaryValuesBecomeArraysInPlace) {
  ReplyJson value = ReplyJson::object();
  value["message"] = "已生成\xFF";  // repaired like every reply text
  value["file_data"] = ReplyJson::binary({1, 2, 255});
  value["parts"] = ReplyJson::array({ReplyJson::binary({}), 5, ReplyJson{{"b", ReplyJson::binary({9})}}});
  value["saved_path"] = nullptr;
  Reply r = Reply::success(std::move(value));
  const std::string want =
      R"({"message":"已生成�","file_data":[1,2,255],"parts":[[],5,{"b":[9]}],"saved_path":null})";
  EXPECT_EQ(r.text(), want);
  EXPECT_EQ(r.text_size(), want.size());
  EXPECT_EQ(r.pieces.size(), 3u);
  for (size_t chunk : {size_t(16), size_t(17), size_t(19), size_t(64), size_t(4096)}) EXPECT_EQ(read_all(r, chunk), want);

  Reply plain = Reply::success(ReplyJson{{"a", {1, 2}}});
  EXPECT_TRUE(plain.pieces.empty());
  EXPECT_EQ(plain.json, R"({"a":[1,2]})");
  EXPECT_EQ(read_all(plain, 16), plain.json);
  EXPECT_EQ(read_all(Reply::success(nullptr), 16), "null");
}

// A large reply read in chunks of many sizes, against the naive text.
TEST(ReplyText, ChunksOfAnySizeGiveTheWholeText) {
  std::vector<uint8_t> bytes(300'000);
  std::mt19937 rng(11);
  for (auto& b : bytes) b = uint8_t(rng());
  const std::string want = naive_array(bytes);
  const std::string raw(bytes.begin(), bytes.end());
  for (size_t chunk : {size_t(16), size_t(23), size_t(1000), size_t(65536), size_t(2) << 20}) {
    EXPECT_EQ(read_all(Reply::bytes(raw), chunk), want) << chunk;
  }
  EXPECT_EQ(Reply::bytes(raw).text(), want);
  EXPECT_EQ(Reply::bytes("").text(), "[]");
}

// Byte frames: a reply read back from its frames, by a reader written here
// apart from the writer, is the value its JSON text says, with every byte
// array in its place, whatever the chunks it is read in.
uint32_t get_frame_count(const std::string& s, size_t& at) {
  EXPECT_LE(at + 4, s.size());
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  at += 4;
  return n;
}

// Decodes frames independently of the writer: each byte array put back, at
// its path, as a JSON array of numbers.
Json decode_frames(const std::string& frames) {
  EXPECT_EQ(frames.substr(0, 4), "TBF1");
  size_t at = 4;
  const uint32_t json = get_frame_count(frames, at);
  Json value = Json::parse(frames.substr(at, json));
  at += json;
  for (uint32_t k = get_frame_count(frames, at); k > 0; --k) {
    const uint32_t p = get_frame_count(frames, at);
    const Json path = Json::parse(frames.substr(at, p));
    at += p;
    const uint32_t n = get_frame_count(frames, at);
    Json bytes = Json::array();
    for (uint32_t i = 0; i < n; ++i) bytes.push_back(uint8_t(frames[at + i]));
    at += n;
    Json* slot = &value;
    for (const auto& step : path) slot = step.is_string() ? &(*slot)[step.get<std::string>()] : &(*slot)[step.get<size_t>()];
    EXPECT_TRUE(slot->is_null());
    *slot = bytes;
  }
  EXPECT_EQ(at, frames.size());
  return value;
}

ReplyJson binary_value(std::vector<uint8_t> b) { return ReplyJson::binary(std::move(b)); }

TEST(Frames, AReplyReadsBackAsItsJsonValueWhateverTheChunks) {
  std::vector<uint8_t> big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  const std::vector<ReplyJson> values = {
      ReplyJson{{"message", "已生成"}, {"fileData", binary_value({0, 1, 255})}, {"totalRows", 3}},
      ReplyJson{{"a", {1, binary_value({}), {{"b", binary_value(big)}}}}, {"c", nullptr}, {"null", "\u0000"}},
      binary_value({9, 8}),
  };
  for (const auto& value : values) {
    const Json expected = Json::parse(Reply::success(value).text());
    ASSERT_TRUE(frames_apply(Reply::success(value)));
    EXPECT_EQ(decode_frames(frames_text(Reply::success(value))), expected);
    for (size_t chunk : {1, 3, 16, 4096}) {
      FramesReader reader(Reply::success(value));
      std::string out, buf(chunk, '\0');
      while (size_t n = reader.read(buf.data(), buf.size())) out.append(buf.data(), n);
      EXPECT_TRUE(reader.done());
      EXPECT_EQ(out.size(), reader.size());
      EXPECT_EQ(decode_frames(out), expected) << chunk;
    }
  }
  EXPECT_EQ(decode_frames(frames_text(Reply::bytes("\x01\x02"))), Json::array({1, 2}));
}

TEST(Frames, OnlyRepliesWithByteArraysGoAsFrames) {
  EXPECT_FALSE(frames_apply(Reply::success(ReplyJson{{"fileData", nullptr}})));
  EXPECT_FALSE(frames_apply(Reply::failure("写入失败")));
  EXPECT_FALSE(frames_apply(Reply::binary({})));
  EXPECT_TRUE(frames_apply(Reply::bytes("")));
}

TEST(Frames, TheAcceptHeaderListsTheType) {
  EXPECT_TRUE(frames_accepted("application/x-tabulane-frames"));
  EXPECT_TRUE(frames_accepted("application/x-tabulane-frames, application/json"));
  EXPECT_TRUE(frames_accepted("application/json; q=0.5 ,application/x-tabulane-frames;q=1"));
  EXPECT_FALSE(frames_accepted("application/json"));
  EXPECT_FALSE(frames_accepted("*/*"));
  EXPECT_FALSE(frames_accepted(""));
}

}  // namespace
}  // namespace tabulane::dispatch
