/*
 * Draws small face-like JPEGs from a seed, and turns uploaded Base64 text into picture bytes after
 * checking size, encoding and decodability. Both ways end in encoded file bytes, and the feature
 * is a digest of those bytes rather than of the pixels. The functions share no state, so they can
 * be called in any order.
 */
#include "sim/photos.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdlib>

#include "common/md5.h"

namespace facedesk::sim {

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 112;

// xorshift64*: a cheap, fixed sequence per seed.
std::uint64_t nextRandom(std::uint64_t& state) {
    // A state of 0 would stay 0 through all three shifts and return 0 forever, so the caller has
    // to start from another value.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
}

}  // namespace

std::string generatePhoto(std::uint64_t seed) {
    // The added 1 makes seed 0 start from state 1 instead of the stuck state 0.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    // Both ends are included: for 40 and 200 the remainder is taken by 161, giving 40 to 200.
    const auto channel = [&](int lo, int hi) {
        return lo + static_cast<int>(nextRandom(state) % static_cast<std::uint64_t>(hi - lo + 1));
    };
    const QRgb background = qRgb(channel(40, 200), channel(40, 200), channel(40, 200));
    const QRgb skin = qRgb(channel(180, 240), channel(140, 200), channel(110, 170));
    const QRgb hair = qRgb(channel(10, 90), channel(10, 70), channel(10, 60));
    const int faceW = channel(26, 34), faceH = channel(34, 42);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const int cx = kWidth / 2, cy = kHeight / 2 + 4;
    for (int y = 0; y < kHeight; ++y) {
        // Format_RGB32 stores each pixel in 32 bits, which is what allows a row to be written as
        // QRgb values.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double dx = double(x - cx) / faceW, dy = double(y - cy) / faceH;
            const double r = dx * dx + dy * dy;
            QRgb c = background;
            // r is at most 1 inside the ellipse. With faceH 40 the hair covers the rows above y =
            // 38, since (38 - 60) / 40 is -0.55.
            if (r <= 1.0) c = (dy < -0.55) ? hair : skin;
            // Two eyes and a mouth.
            const double ex = double(std::abs(x - cx) - faceW / 2.5), ey = double(y - (cy - 6));
            // The absolute distance from the middle mirrors one circle into two eyes. With faceW
            // 30 they sit 12 pixels to each side, at y = 54, with a radius just under 3.
            if (ex * ex + ey * ey < 9) c = qRgb(30, 30, 30);
            if (std::abs(x - cx) < faceW / 3 && std::abs(y - (cy + faceH / 2)) < 2) {
                c = qRgb(150, 40, 40);
            }
            line[x] = c;
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return out.toStdString();
}

bool readPicture(std::string_view base64Text, std::size_t maxBytes, Picture& picture,
                 std::string& error) {
    // Four Base64 characters carry three bytes; the lines add two per 76.
    if (base64Text.size() > (maxBytes / 3 + 1) * 4 + (maxBytes / 57 + 1) * 2) {
        error = "图片过大";
        return false;
    }
    QByteArray text;
    text.reserve(static_cast<qsizetype>(base64Text.size()));
    for (const char c : base64Text) {
        // Line breaks must go first, because the strict decoding below stops at any character
        // outside the alphabet.
        if (c != '\r' && c != '\n') text.append(c);
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        error = "图片不是有效的Base64编码";
        return false;
    }
    if (static_cast<std::size_t>(decoded.decoded.size()) > maxBytes) {
        error = "图片过大";
        return false;
    }
    QImage image;
    if (!image.loadFromData(decoded.decoded) || image.isNull()) {
        error = "图片无法解码";
        return false;
    }
    // Keeps the uploaded bytes as they are, without re-encoding; picture is written only once all
    // checks have passed.
    picture.bytes = decoded.decoded.toStdString();
    picture.width = image.width();
    picture.height = image.height();
    return true;
}

std::string featureOf(std::string_view photoBytes) {
    return md5Hex(photoBytes);
}

}  // namespace facedesk::sim
