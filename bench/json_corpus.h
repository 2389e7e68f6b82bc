// Generated documents of the shapes of the usual JSON benchmark corpus, for
// comparing JSON libraries on the same text. The corpus files themselves are
// not shipped: their licences do not clearly allow it, so these are made to
// the same shapes (kinds of value, nesting, key and string lengths, number
// spellings) and about the same sizes.
#pragma once

#include <string>

namespace vc {

// Search results of a social network: a hundred posts with nested authors,
// entities and reposts, strings heavy with non-Latin UTF-8 (twitter.json).
std::string twitter_shaped_document();

// One polygon of a country border: arrays of coordinate pairs, each of six
// decimals spelled with seventeen significant digits (canada.json).
std::string canada_shaped_document();

// A ticket office catalogue: objects keyed by numeric ids, performances with
// prices and seat areas, many integers and nulls (citm_catalog.json).
std::string citm_catalog_shaped_document();

}  // namespace vc
