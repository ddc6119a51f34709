// The documents the print benchmarks render, and the check that each renders as
// the benchmark says: its page count, A4 pages, and ink on every page. A ratio
// measured on blank pages measures nothing.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_program.h"

namespace benchdoc {

inline bool Run(const std::vector<std::string> &argv) {
  platform::TRunResult r = platform::RunProgram(argv);
  if (!r.Started || r.ExitCode != 0)
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.Stderr.c_str());
  return r.Started && r.ExitCode == 0;
}

// The dense fixture page (PostScript) repeated pages times as one program.
inline std::string DensePostScript(const std::string &folder, const std::string &densePage,
                                   int pages) {
  std::ifstream in(densePage);
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  if (text.empty())
    return {};
  std::string body = text.substr(text.find('\n') + 1);
  std::string path = folder + "dense" + std::to_string(pages) + ".ps";
  std::ofstream out(path);
  out << "%!PS\n";
  for (int i = 0; i < pages; ++i)
    out << body;
  return out.flush() ? path : std::string();
}

// Twenty dense text pages as a PDF.
inline std::string TextPdf(const std::string &folder, const std::string &densePage) {
  std::string path = folder + "text20.pdf";
  std::vector<std::string> argv = {
      "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
      "-o", path};
  for (int i = 0; i < 20; ++i)
    argv.push_back(densePage);
  return Run(argv) ? path : std::string();
}

// Five colour photos (plasma fractals scaled up to 200 dpi, JPEG) filling A4
// pages, as a PDF: ImageMagick makes the JPEGs, Ghostscript's pdfwrite places
// them as they are.
inline std::string ImagePdf(const std::string &folder) {
  constexpr int kPhotos = 5, kWidth = 1654, kHeight = 2339;
  std::string script = folder + "photos.ps", path = folder + "image5.pdf";
  std::ofstream ps(script);
  ps << "%!PS\n/Photo { /photo exch def << /PageSize [595 842] >> setpagedevice\n"
     << "gsave 595 842 scale /DeviceRGB setcolorspace\n"
     << "<< /ImageType 1 /Width " << kWidth << " /Height " << kHeight
     << " /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [" << kWidth << " 0 0 -" << kHeight
     << " 0 " << kHeight << "]\n"
     << "/DataSource photo (r) file /DCTDecode filter >> image grestore showpage } def\n";
  std::vector<std::string> photos;
  bool ok = true;
  for (int i = 0; i < kPhotos && ok; ++i) {
    photos.push_back(folder + "photo" + std::to_string(i) + ".jpg");
    // A quarter of the size, then scaled: the fractal costs seconds at full size.
    ok = Run({"convert", "-seed", std::to_string(100 + i), "-size",
              std::to_string(kWidth / 4) + "x" + std::to_string(kHeight / 4), "plasma:fractal",
              "-resize", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "!", "-quality",
              "90", photos.back()});
    ps << "(" << photos.back() << ") Photo\n";
  }
  ps.close();
  ok = ok && ps &&
       Run({"gs", "-q", "-dSAFER", "--permit-file-read=" + folder, "-dBATCH", "-dNOPAUSE",
            "-sDEVICE=pdfwrite", "-o", path, script});
  for (const std::string &photo : photos)
    std::remove(photo.c_str());
  std::remove(script.c_str());
  return ok ? path : std::string();
}

// Empty when document renders to pages A4 pages, each with ink (anything
// darker than white) on at least minInk of its area; else what is wrong.
inline std::string CheckDocument(const std::string &document, int pages, double minInk = 0.02) {
  constexpr int kDpi = 18;
  platform::TRunResult r =
      platform::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                            "-r" + std::to_string(kDpi), "-sOutputFile=-", document});
  if (!r.Started || r.ExitCode != 0)
    return document + ": Ghostscript failed: " + r.Stderr;
  // Ghostscript repairs some damage silently and draws what it could: white.
  if (r.Stderr.find("rror") != std::string::npos || r.Stderr.find("repaired") != std::string::npos)
    return document + ": Ghostscript complains: " + r.Stderr;
  const double a4Width = 595.0 * kDpi / 72, a4Height = 842.0 * kDpi / 72;
  std::istringstream in(r.Stdout);
  int page = 0;
  for (std::string magic; in >> magic;) {
    ++page;
    // Width, height and maximum, with '#' comment lines between them.
    std::vector<unsigned> numbers;
    for (std::string token; numbers.size() < 3 && in >> token;) {
      if (token[0] == '#')
        std::getline(in, token);
      else
        numbers.push_back(unsigned(std::strtoul(token.c_str(), nullptr, 10)));
    }
    in.get();
    numbers.resize(3);
    const unsigned width = numbers[0], height = numbers[1], maxValue = numbers[2];
    if (magic != "P5" || maxValue != 255 || !in)
      return document + ": page " + std::to_string(page) + " is no gray map";
    std::string pixels(std::size_t(width) * height, '\0');
    if (!in.read(pixels.data(), std::streamsize(pixels.size())))
      return document + ": page " + std::to_string(page) + " is cut short";
    if (std::fabs(width - a4Width) > 1.5 || std::fabs(height - a4Height) > 1.5)
      return document + ": page " + std::to_string(page) + " is " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels, not A4";
    std::size_t inked = 0;
    for (char c : pixels)
      inked += static_cast<unsigned char>(c) < 250;
    double share = pixels.empty() ? 0 : double(inked) / double(pixels.size());
    if (share < minInk) {
      char text[160];
      std::snprintf(text, sizeof text, ": page %d is blank (ink on %.2f %% of it)", page,
                    100 * share);
      return document + text;
    }
  }
  if (page != pages)
    return document + ": " + std::to_string(page) + " pages, not " + std::to_string(pages);
  return {};
}

} // namespace benchdoc
