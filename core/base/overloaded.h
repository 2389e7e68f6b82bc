// Builds one visitor for std::visit from several lambdas.
#pragma once

namespace vc {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace vc
