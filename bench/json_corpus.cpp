/*
 * Generates three JSON texts with the shapes of well-known parser test documents. Each generator
 * starts its own Random from the same fixed seed, so a text does not depend on which others were
 * made before it. The helpers draw from that one generator by reference while they write, so
 * adding, dropping or reordering a draw changes everything after it. Two documents go through
 * JsonWriter; the coordinates are formatted by hand to control how many digits are spelled out.
 */
#include "bench/json_corpus.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/json/writer.h"

namespace vc {
namespace {

// xorshift64: the same documents on every run.
class Random {
 public:
  uint64_t next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return seed_;
  }
  // n must not be zero; the result lies in 0 to n - 1.
  uint64_t below(uint64_t n) { return next() % n; }
  // Dropping 11 bits leaves 53, which a double holds exactly; dividing by 2^53 then gives a value
  // from 0 up to but not including 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool one_in(uint64_t n) { return below(n) == 0; }

 private:
  // Must stay nonzero: the shifts and xors turn zero into zero, and each draw would then be the
  // same.
  uint64_t seed_ = 88172645463325252u;
};

// Words of three scripts, as posts mix them.
constexpr std::array<std::string_view, 12> kWords{
    "\xe3\x81\x8a\xe3\x81\xaf\xe3\x82\x88\xe3\x81\x86",  // Japanese
    "\xe4\xbb\x8a\xe6\x97\xa5",
    "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
    "\xe5\x86\x99\xe7\x9c\x9f",
    "RT",
    "the",
    "news",
    "caf\xc3\xa9",
    "#tbt",
    "\"quoted\"",
    "\xf0\x9f\x98\x80",  // an emoji: four bytes
    "line\nbreak"};

// Uses one draw per word, with repeats allowed; a count of zero gives an empty string. Some
// entries hold quotes or a line break, so the text also exercises escaping.
std::string words(Random& random, uint64_t count) {
  std::string text;
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random.below(kWords.size())];
  }
  return text;
}

std::string digits(uint64_t value) {
  return std::to_string(value);
}

void write_user(JsonWriter& w, Random& random) {
  // Drawn once and reused for id_str and the image addresses, so they agree within a user. The
  // number in screen_name is a separate draw.
  const uint64_t id = 1000000 + random.below(2000000000);
  w.begin_object();
  w.key("id");
  w.integer(id);
  w.key("id_str");
  w.string(digits(id));
  w.key("name");
  w.string(words(random, 2));
  w.key("screen_name");
  w.string("user_" + digits(random.below(100000)));
  w.key("location");
  w.string(words(random, 1));
  w.key("description");
  w.string(words(random, 12));
  w.key("url");
  w.null();
  w.key("entities");
  w.begin_object();
  w.key("description");
  w.begin_object();
  w.key("urls");
  w.begin_array();
  w.end_array();
  w.end_object();
  w.end_object();
  for (const char* flag :
       {"protected", "geo_enabled", "verified", "contributors_enabled", "is_translator",
        "is_translation_enabled", "profile_background_tile", "profile_use_background_image",
        "default_profile", "default_profile_image", "following", "follow_request_sent",
        "notifications"}) {
    w.key(flag);
    w.boolean(random.one_in(3));
  }
  for (const char* count :
       {"followers_count", "friends_count", "listed_count", "favourites_count", "statuses_count"}) {
    w.key(count);
    w.integer(random.below(50000));
  }
  w.key("created_at");
  w.string("Sun Aug 31 00:29:15 +0000 2014");
  w.key("utc_offset");
  w.null();
  w.key("time_zone");
  w.null();
  w.key("lang");
  w.string("ja");
  for (const char* color :
       {"profile_background_color", "profile_link_color", "profile_sidebar_border_color",
        "profile_sidebar_fill_color", "profile_text_color"}) {
    w.key(color);
    w.string("C0DEED");
  }
  for (const char* image : {"profile_background_image_url", "profile_background_image_url_https",
                            "profile_image_url", "profile_image_url_https"}) {
    w.key(image);
    w.string("https://pbs.example.net/profile_images/" + digits(id) + "/photo_normal.jpeg");
  }
  w.end_object();
}

// A top-level post embeds another about one time in three. The inner call passes nested as true,
// which stops the recursion at two levels; the short-circuit also means that a nested post makes
// no draw for that choice.
void write_post(JsonWriter& w, Random& random, bool nested) {
  // These ids lie far above 2^53, where doubles are 64 apart, so a reader must keep them as
  // integers to match id_str exactly.
  const uint64_t id = 505874924095815681u + random.below(1000000);
  w.begin_object();
  w.key("metadata");
  w.begin_object();
  w.key("result_type");
  w.string("recent");
  w.key("iso_language_code");
  w.string("ja");
  w.end_object();
  w.key("created_at");
  w.string("Sun Aug 31 00:29:15 +0000 2014");
  w.key("id");
  w.integer(id);
  w.key("id_str");
  w.string(digits(id));
  w.key("text");
  // Gives 8 to 23 words; the length is drawn before the words themselves.
  w.string(words(random, 8 + random.below(16)));
  w.key("source");
  w.string("<a href=\"http://example.net/app\" rel=\"nofollow\">client for phones</a>");
  w.key("truncated");
  w.boolean(false);
  for (const char* reply :
       {"in_reply_to_status_id", "in_reply_to_status_id_str", "in_reply_to_user_id",
        "in_reply_to_user_id_str", "in_reply_to_screen_name", "geo", "coordinates", "place",
        "contributors"}) {
    w.key(reply);
    w.null();
  }
  w.key("user");
  write_user(w, random);
  if (!nested && random.one_in(3)) {
    w.key("retweeted_status");
    write_post(w, random, true);
  }
  w.key("retweet_count");
  w.integer(random.below(500));
  w.key("favorite_count");
  w.integer(random.below(500));
  w.key("entities");
  w.begin_object();
  for (const char* empty : {"hashtags", "symbols", "urls"}) {
    w.key(empty);
    w.begin_array();
    w.end_array();
  }
  w.key("user_mentions");
  w.begin_array();
  // The count, 0 to 2, is drawn once in the initialiser; counting down avoids a second variable
  // for the limit.
  for (uint64_t m = random.below(3); m > 0; --m) {
    const uint64_t user = random.below(2000000000);
    w.begin_object();
    w.key("screen_name");
    // Takes the name from the id without another draw: 1234567890 gives user_67890.
    w.string("user_" + digits(user % 100000));
    w.key("name");
    w.string(words(random, 2));
    w.key("id");
    w.integer(user);
    w.key("id_str");
    w.string(digits(user));
    w.key("indices");
    w.begin_array();
    w.integer(3);
    w.integer(14);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.key("favorited");
  w.boolean(false);
  w.key("retweeted");
  w.boolean(false);
  w.key("lang");
  w.string("ja");
  w.end_object();
}

// An object of id keys, each holding the value write_entry writes.
template <class F>
void write_id_map(JsonWriter& w, std::string_view key, Random& random, uint64_t count,
                  F&& write_entry) {
  w.key(key);
  w.begin_object();
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t id = 337100000 + random.below(1000000);
    w.key(digits(id));
    // The key is already written, so the callback must write exactly one value. It receives the id
    // so that an entry can repeat its own key.
    write_entry(id);
  }
  w.end_object();
}

void write_id_list(JsonWriter& w, Random& random, uint64_t count) {
  w.begin_array();
  for (uint64_t i = 0; i < count; ++i) w.integer(337184000 + random.below(1000));
  w.end_array();
}

}  // namespace

std::string twitter_shaped_document() {
  Random random;
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("statuses");
  w.begin_array();
  for (int i = 0; i < 100; ++i) write_post(w, random, false);
  w.end_array();
  w.key("search_metadata");
  w.begin_object();
  w.key("completed_in");
  w.number(0.087);
  w.key("max_id");
  w.integer(uint64_t{505874924095815681u});
  w.key("query");
  w.string("%E4%B8%80");
  w.key("count");
  // Matches the number of posts the loop above writes; change the two together.
  w.integer(100);
  w.end_object();
  w.end_object();
  return out;
}

// canada.json's coordinates have six decimals, as surveyed, and the program
// that wrote the file spelled each with seventeen significant digits
// ("-65.613616999999977"): long to read, and short again once written
// shortest ("-65.613617").
std::string canada_shaped_document() {
  Random random;
  // Rounds to six decimals by scaling: -65.6136174 becomes -65613617.4, then -65613617, then the
  // double nearest -65.613617.
  const auto coordinate = [&](double lowest, double span) {
    return std::round((lowest + span * random.unit()) * 1e6) / 1e6;
  };
  // Opens the root, the feature list, the feature, the geometry and the coordinates; the closing
  // text after the loops must match these brackets in reverse.
  std::string out =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Canada"},)"
      R"("geometry":{"type":"Polygon","coordinates":[)";
  for (int ring = 0; ring < 480; ++ring) {
    out += ring == 0 ? "[" : ",[";
    // Draws 10 to 229 points per ring. Counting down makes point equal 1 on the last one, which is
    // how the format call below knows to leave out the comma.
    for (uint64_t point = 10 + random.below(220); point > 0; --point) {
      // Separate statements fix the order of the two draws. As arguments of one call they could be
      // evaluated in either order, and the text could differ between compilers.
      const double longitude = coordinate(-141.0, 88.0);
      const double latitude = coordinate(41.0, 42.0);
      fmt::format_to(std::back_inserter(out), "[{:.17g},{:.17g}]{}", longitude, latitude,
                     point > 1 ? "," : "");
    }
    out += ']';
  }
  out += "]}}]}";
  return out;
}

std::string citm_catalog_shaped_document() {
  Random random;
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  // Ignores the id and writes three words, so the plain name maps can share it.
  const auto name = [&](uint64_t) { w.string(words(random, 3)); };
  write_id_map(w, "areaNames", random, 17, name);
  write_id_map(w, "audienceSubCategoryNames", random, 1, name);
  // A count of zero still writes the key, with an empty object as its value.
  write_id_map(w, "blockNames", random, 0, name);
  write_id_map(w, "events", random, 184, [&](uint64_t id) {
    w.begin_object();
    w.key("description");
    w.null();
    w.key("id");
    w.integer(id);
    w.key("logo");
    // Mixes strings and nulls under one key, so the type of this field varies between events.
    if (random.one_in(2)) {
      w.string("/images/UE0AAAAACEKo6QAAAAZDSVRN");
    } else {
      w.null();
    }
    w.key("name");
    w.string(words(random, 4));
    w.key("subTopicIds");
    write_id_list(w, random, 1 + random.below(4));
    w.key("subjectCode");
    w.null();
    w.key("subtitle");
    w.null();
    w.key("topicIds");
    write_id_list(w, random, 1 + random.below(3));
    w.end_object();
  });
  w.key("performances");
  w.begin_array();
  for (int p = 0; p < 243 * 3; ++p) {
    w.begin_object();
    w.key("eventId");
    // Drawn apart from the keys of the events map and from another range, so these ids do not
    // refer to entries there; only the shape of the document matters.
    w.integer(138586341 + random.below(1000));
    w.key("id");
    w.integer(339887544 + random.below(100000));
    w.key("logo");
    w.null();
    w.key("name");
    w.null();
    w.key("prices");
    w.begin_array();
    for (uint64_t i = 1 + random.below(6); i > 0; --i) {
      w.begin_object();
      w.key("amount");
      // Amounts run from 10000 to 109750 in steps of 250.
      w.integer(10000 + 250 * random.below(400));
      w.key("audienceSubCategoryId");
      w.integer(337100890);
      w.key("seatCategoryId");
      w.integer(338937295 + random.below(100));
      w.end_object();
    }
    w.end_array();
    w.key("seatCategories");
    w.begin_array();
    // A fresh draw, so a performance's number of seat categories is independent of its number of
    // prices.
    for (uint64_t i = 1 + random.below(6); i > 0; --i) {
      w.begin_object();
      w.key("areas");
      w.begin_array();
      for (uint64_t a = 1 + random.below(8); a > 0; --a) {
        w.begin_object();
        w.key("areaId");
        w.integer(205705993 + random.below(20));
        w.key("blockIds");
        w.begin_array();
        w.end_array();
        w.end_object();
      }
      w.end_array();
      w.key("seatCategoryId");
      w.integer(338937295 + random.below(100));
      w.end_object();
    }
    w.end_array();
    w.key("seatMapImage");
    w.null();
    w.key("start");
    // The product can reach 34473600000, beyond 32 bits; it is computed in 64 bits because below
    // returns uint64_t.
    w.integer(1372701600000 + 86400000 * random.below(400));
    w.key("venueCode");
    w.string("PLEYEL_PLEYEL");
    w.end_object();
  }
  w.end_array();
  write_id_map(w, "seatCategoryNames", random, 64, name);
  write_id_map(w, "subTopicNames", random, 19, name);
  write_id_map(w, "subjectNames", random, 0, name);
  write_id_map(w, "topicNames", random, 4, name);
  write_id_map(w, "topicSubTopics", random, 4,
               [&](uint64_t) { write_id_list(w, random, 1 + random.below(8)); });
  w.key("venueNames");
  w.begin_object();
  // The same code each performance gives as its venueCode, so that lookup does resolve.
  w.key("PLEYEL_PLEYEL");
  w.string("Salle Pleyel");
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace vc
