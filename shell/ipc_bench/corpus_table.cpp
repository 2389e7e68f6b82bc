// The benchmark recordings as bench/make_benchmark_corpus.sh makes them (and
// prints their digests). Made again with another FFmpeg or x264, their
// digests must be written here again.
#include "shell/ipc_bench/corpus.h"

namespace vc::ipc_bench {

const BenchmarkCorpus kBenchmarkCorpus{
    {{
        {"6f23fe2d64730d742cf47a514c1806168bfd1d201604a6ec8a5fd420ea113fdf",
         "Talk, 2 minutes, 360p video"},
        {"f9413dd02b2080c87b5fe4eccfa5ab2616d6f1bc8ca5fa3236630af314e4a687",
         "Interview, 5 minutes, audio"},
        {"d3c4edefd39f470a6f29bb420962bba6bb4e76f40628a0beb58f0d5e5411e0a9",
         "Lecture, 10 minutes, 720p video"},
        {"b0010ea78b3654dcea246d062c87e55d80f7a03af82c831ee8c3a5b773017094",
         "Podcast, 20 minutes, audio"},
    }},
    {{120, 300, 600, 1200}},
};

}  // namespace vc::ipc_bench
