// Songs synthesized from beat times a test chooses, so that the true beats are known: a kick on
// every beat, a snare on every other, a hi-hat half-way and a bass note per beat, at 44.1 kHz.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace synthesized {

inline constexpr double kRate = 44100;

// Beats from `start`, each stretch {seconds, bpm} lasting its seconds.
inline std::vector<double> BeatsOf(double start,
                                   std::initializer_list<std::pair<double, double>> stretches) {
  std::vector<double> beats;
  double t = start;
  for (const auto& [seconds, bpm] : stretches) {
    const double end = t + seconds;
    for (; t < end - 1e-9; t += 60.0 / bpm) beats.push_back(t);
  }
  beats.push_back(t);
  return beats;
}

inline std::vector<float> Song(const std::vector<double>& beats) {
  const double length = beats.back() + 1.0;
  std::vector<float> sound(size_t(length * kRate), 0.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  auto add = [&](double at, double seconds, auto&& wave) {
    const size_t first = size_t(at * kRate);
    for (size_t i = 0; i < size_t(seconds * kRate) && first + i < sound.size(); ++i) {
      sound[first + i] += float(wave(double(i) / kRate));
    }
  };
  constexpr double pi = std::numbers::pi;
  for (size_t b = 0; b + 1 < beats.size(); ++b) {
    const double t0 = beats[b], next = beats[b + 1];
    add(t0, 0.3, [&](double t) {
      return 0.8 * std::sin(2 * pi * (50 + 90 * std::exp(-t * 25)) * t) * std::exp(-t * 9);
    });
    if (b % 2 == 1) {
      add(t0, 0.2, [&](double t) {
        return (0.15 * noise(random) + 0.3 * std::sin(2 * pi * 190 * t)) * std::exp(-t * 18);
      });
    }
    add((t0 + next) / 2, 0.04, [&](double t) { return 0.06 * noise(random) * std::exp(-t * 90); });
    const double bass = (b / 4) % 2 == 0 ? 55.0 : 73.4;
    add(t0, (next - t0) * 0.9,
        [&](double t) { return 0.25 * std::sin(2 * pi * bass * t) * std::exp(-t * 3); });
  }
  return sound;
}

// `sound` as a 16-bit mono WAV file.
inline void WriteWav(const std::filesystem::path& path, const std::vector<float>& sound) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = std::uint32_t(sound.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(std::uint32_t(kRate));
  u32(std::uint32_t(kRate) * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float v : sound) {
    u16(std::uint16_t(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
  }
}

}  // namespace synthesized
