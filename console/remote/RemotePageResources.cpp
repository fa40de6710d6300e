#include "RemotePageResources.h"

// A minimal page until the full phone page is embedded here.
namespace
{
const char* const pageText = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELK KORVAN Remote</title>
<link rel="manifest" href="/manifest.webmanifest">
<link rel="icon" href="/logo.svg">
</head>
<body style="background:#091115;color:#8aabb3;font-family:sans-serif">
<h1 style="color:#20c7dc">VELK KORVAN Remote</h1>
</body>
</html>
)";

const char* const manifestText = R"({
  "name": "VELK KORVAN Remote",
  "short_name": "KORVAN",
  "start_url": "/",
  "display": "standalone",
  "background_color": "#091115",
  "theme_color": "#091115",
  "icons": [ { "src": "/logo.svg", "sizes": "any", "type": "image/svg+xml" } ]
}
)";

const char* const logoText = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<rect width="64" height="64" rx="12" fill="#091115"/>
<path d="M16 16 L32 48 L48 16" stroke="#20c7dc" stroke-width="6" fill="none"/>
</svg>
)";
} // namespace

namespace RemotePageResources
{
const juce::String& page()
{
    static const auto text = juce::String::fromUTF8 (pageText);
    return text;
}

const juce::String& manifest()
{
    static const auto text = juce::String::fromUTF8 (manifestText);
    return text;
}

const juce::String& logo()
{
    static const auto text = juce::String::fromUTF8 (logoText);
    return text;
}
} // namespace RemotePageResources
