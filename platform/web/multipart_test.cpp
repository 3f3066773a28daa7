/*
 * Runs the multipart readers over small hand-written bodies: a preamble, two named parts, a line
 * that resembles a delimiter, an empty file and two malformed requests.
 */
#include "platform/web/multipart.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace orvella::web {
namespace {

TEST(MultipartTest, FindsTheNamedPart) {
  // The quotes are not part of the boundary, so the delimiter to find is --XyZ.
  const std::string ct = "multipart/form-data; boundary=\"XyZ\"";
  const std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
      "hello\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"u;s.csv\"\r\n"
      "Content-Type: text/csv\r\n\r\n"
      "a,b\r\n--Xy\r\nc\r\n"
      "--XyZ--\r\n";
  EXPECT_TRUE(IsMultipartForm(ct));
  EXPECT_TRUE(IsMultipartForm("Multipart/Form-Data;boundary=a"));
  EXPECT_FALSE(IsMultipartForm("text/csv"));
  // The inner line --Xy lacks the Z and stays content, while the CRLF before --XyZ-- is dropped.
  EXPECT_EQ(MultipartFormFile(ct, body, "file"), "a,b\r\n--Xy\r\nc");
  EXPECT_EQ(MultipartFormFile(ct, body, "note"), "hello");
  EXPECT_EQ(MultipartFormFile(ct, body, "other"), std::nullopt);
  std::optional<FormPart> file = MultipartFormPart(ct, body, "file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename, "u;s.csv");
  EXPECT_EQ(file->content_type, "text/csv");
  std::optional<FormPart> note = MultipartFormPart(ct, body, "note");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->filename, std::nullopt);
  EXPECT_EQ(note->content_type, "");
  // Of the three CRLFs, the first ends the header, the second is the blank line and the third
  // belongs to the delimiter, which leaves empty content.
  EXPECT_EQ(MultipartFormFile("multipart/form-data; boundary=b",
                              "--b\r\nContent-Disposition: form-data; name=file; "
                              "filename=x\r\n\r\n\r\n--b--",
                              "file"),
            "");
  EXPECT_THROW(MultipartFormFile("multipart/form-data", body, "file"), std::runtime_error);
  // No delimiter follows the content, so its end is unknown.
  EXPECT_THROW(MultipartFormFile(ct,
                                 "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n"
                                 "\r\nunterminated",
                                 "file"),
               std::runtime_error);
}

}  // namespace
}  // namespace orvella::web
