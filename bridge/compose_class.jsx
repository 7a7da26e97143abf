// Brindlecast composing script.
//
// Photoshop runs this script as the tail of the runner Brindlecast writes for
// every build. The runner defines JOB just above this text:
//   JOB.version  1
//   JOB.options  jpg_quality, close_after_save, ask_background, report,
//                show_alert, log_path
//   JOB.jobs     one class job record per composite, in build order
// For every record the script creates the document, places the background,
// the portraits with their frames, the captions, the logo and the title,
// saves the PSD and the JPEG the record names, closes the document when asked
// and writes one readable line per step to the build log. A class that fails
// is logged (with the files it saved before the failure, if any) and closed
// without saving; the next class is still built.
//
// Photoshop's scripting engine is ECMAScript 3: no JSON object, no array
// iteration methods, no String trim, no getters or setters, no trailing
// commas. Keep it that way; the test harness parses this file as ES3.
//
// All geometry in the records is in canvas pixels, origin top-left, y down.
// The script works with the ruler in pixels, type sizes in PostScript points
// and bicubic resizing, and puts the operator's preferences back when it ends.
//
// Colour: every composite is made in sRGB, whatever the working space; an
// image tagged with another profile (only the standard sRGB profiles count as
// sRGB) is converted to sRGB before its pixels come in, in one step from its
// own profile and at its own depth, then reduced to 8 bits; a Grayscale, CMYK
// or Lab image is converted the same way, an untagged RGB one is taken as
// sRGB. The saved files embed sRGB.
//
// Fonts: Photoshop sets a text layer's font by PostScript name only. The
// chosen typeface (family and style) is looked up in app.fonts first, then
// the record's candidate names; a font counts as set when Photoshop reads
// back the PostScript name of the font found.

(function (job) {

    var SRGB = "sRGB IEC61966-2.1";

    // ------------------------------------------------------------------
    // Small helpers

    function isArray(value) {
        return Object.prototype.toString.call(value) === "[object Array]";
    }

    function text(value) {
        return value === undefined || value === null ? "" : String(value);
    }

    function trimmed(value) {
        return text(value).replace(/^\s+|\s+$/g, "");
    }

    // A finite number, or the fallback.
    function number(value, fallback) {
        if (value === undefined || value === null || value === "" || typeof value === "boolean") return fallback;
        var n = Number(value);
        return isNaN(n) || !isFinite(n) ? fallback : n;
    }

    function has(record, key) {
        return record !== null && typeof record === "object" && Object.prototype.hasOwnProperty.call(record, key);
    }

    // JSON truthiness: false, 0, "", [], {} and null are false.
    function truthy(value) {
        if (!value) return false;
        if (isArray(value)) return value.length > 0;
        if (typeof value === "object") {
            for (var key in value) {
                if (Object.prototype.hasOwnProperty.call(value, key)) return true;
            }
            return false;
        }
        return true;
    }

    // Whole pixels, halves to the even neighbour.
    function roundPx(value) {
        var floor = Math.floor(value);
        var rest = value - floor;
        if (rest > 0.5) return floor + 1;
        if (rest < 0.5) return floor;
        return floor % 2 === 0 ? floor : floor + 1;
    }

    function px(value) {
        return new UnitValue(value, "px");
    }

    // A length Photoshop hands back (a UnitValue, or a plain number in ruler
    // units, which this script keeps in pixels) as pixels.
    function inPixels(value) {
        if (typeof value === "number") return value;
        return value.as("px");
    }

    // [x, y, width, height] as {x, y, w, h}, or null when it is not four numbers.
    function rectFrom(list) {
        if (!isArray(list) || list.length < 4) return null;
        var r = { x: number(list[0], NaN), y: number(list[1], NaN), w: number(list[2], NaN), h: number(list[3], NaN) };
        if (isNaN(r.x) || isNaN(r.y) || isNaN(r.w) || isNaN(r.h)) return null;
        return r;
    }

    // A rectangle 1 pixel or less wide or high marks an empty place.
    function usable(rect) {
        return rect !== null && rect.w > 1 && rect.h > 1;
    }

    function describeRect(rect) {
        return "(" + rect.x + ", " + rect.y + ", " + rect.w + " x " + rect.h + ")";
    }

    // The rectangle's edges on whole pixels, each edge rounded on its own so
    // none is more than half a pixel from where the record puts it.
    function snappedEdges(rect) {
        var edges = {
            left: roundPx(rect.x),
            top: roundPx(rect.y),
            right: roundPx(rect.x + rect.w),
            bottom: roundPx(rect.y + rect.h)
        };
        if (edges.right - edges.left < 1) edges.right = edges.left + 1;
        if (edges.bottom - edges.top < 1) edges.bottom = edges.top + 1;
        return edges;
    }

    function pad2(n) {
        return n < 10 ? "0" + n : String(n);
    }

    function timestamp() {
        var d = new Date();
        return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate()) + " " +
            pad2(d.getHours()) + ":" + pad2(d.getMinutes()) + ":" + pad2(d.getSeconds());
    }

    function describeError(error) {
        var message = error && error.message ? error.message : text(error);
        if (error && error.line) message += " (script line " + error.line + ")";
        return message;
    }

    // A SolidColor from "#rrggbb" (or "#rgb"); null when the text is no colour.
    function colorFrom(hex) {
        var match = /^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{3})$/.exec(trimmed(hex));
        if (!match) return null;
        var digits = match[1];
        if (digits.length === 3) {
            digits = digits.charAt(0) + digits.charAt(0) + digits.charAt(1) + digits.charAt(1) +
                digits.charAt(2) + digits.charAt(2);
        }
        var color = new SolidColor();
        color.rgb.hexValue = digits.toUpperCase();
        return color;
    }

    // ------------------------------------------------------------------
    // Build log: one line per step, a line per failure, and $.writeln for
    // the scripting console.

    var log = {
        file: null,
        verbose: true,
        lines: 0
    };

    function openLog(path, verbose) {
        log.verbose = verbose;
        if (!path) return;
        var file = new File(path);
        file.encoding = "UTF-8";
        // A fresh log for every build, like the runner itself.
        if (file.open("w")) {
            file.close();
            log.file = file;
        } else {
            $.writeln("Brindlecast: the build log " + path + " could not be opened.");
        }
    }

    function writeLine(line) {
        var stamped = timestamp() + "  " + line;
        $.writeln(stamped);
        log.lines += 1;
        if (!log.file) return;
        if (log.file.open("a")) {
            log.file.writeln(stamped);
            log.file.close();
        }
    }

    // A step of the build; written only when the program asked for a report.
    function step(sheet, message) {
        if (log.verbose) writeLine((sheet ? sheet + ": " : "") + message);
    }

    // A warning or a failure; always written.
    function warn(sheet, message) {
        writeLine((sheet ? sheet + ": " : "") + "WARNING: " + message);
    }

    function fail(sheet, message) {
        writeLine((sheet ? sheet + ": " : "") + "FAILED: " + message);
    }

    // ------------------------------------------------------------------
    // Placement of a box at one of the nine anchors (logo and custom
    // background), the same rules the program lays out with.

    function anchorBox(anchor, offsetXPct, offsetYPct, marginPct, canvasW, canvasH, boxW, boxH) {
        var words = trimmed(anchor).toLowerCase().split("-");
        var vertical = words[0];
        var horizontal = words.length > 1 ? words[1] : "";
        var margin = number(marginPct, 0) / 100 * canvasW;
        var x = horizontal === "left" ? margin : (horizontal === "right" ? canvasW - margin : canvasW / 2);
        var y = vertical === "top" ? margin : (vertical === "bottom" ? canvasH - margin : canvasH / 2);
        x += number(offsetXPct, 0) / 100 * canvasW;
        y += number(offsetYPct, 0) / 100 * canvasH;
        if (horizontal === "right") x -= boxW;
        else if (horizontal !== "left") x -= boxW / 2;
        if (vertical === "bottom") y -= boxH;
        else if (vertical !== "top") y -= boxH / 2;
        return { x: x, y: y, w: boxW, h: boxH };
    }

    // Where a background image of imageW x imageH lies for the placement
    // record (fit, width_pct, anchor, offsets, margin_pct).
    function backgroundRect(place, canvasW, canvasH, imageW, imageH) {
        var fit = trimmed(place.fit).toLowerCase() || "cover";
        var iw = Math.max(1, imageW);
        var ih = Math.max(1, imageH);
        var scale, w, h;
        if (fit === "stretch") return { x: 0, y: 0, w: canvasW, h: canvasH };
        if (fit === "custom") {
            w = Math.max(1, number(place.width_pct, 100) / 100 * canvasW);
            h = w * ih / iw;
            return anchorBox(trimmed(place.anchor) || "middle-center", place.offset_x_pct, place.offset_y_pct,
                place.margin_pct, canvasW, canvasH, w, h);
        }
        scale = fit === "contain" ? Math.min(canvasW / iw, canvasH / ih) : Math.max(canvasW / iw, canvasH / ih);
        w = iw * scale;
        h = ih * scale;
        return { x: (canvasW - w) / 2, y: (canvasH - h) / 2, w: w, h: h };
    }

    // ------------------------------------------------------------------
    // Images: open the file, bring its pixels into the composite as one
    // layer, scale it to the rectangle and move it there by its bounds.

    function boundsOf(layer) {
        var b = layer.bounds;
        return { left: inPixels(b[0]), top: inPixels(b[1]), right: inPixels(b[2]), bottom: inPixels(b[3]) };
    }

    // The document open in Photoshop that shows file, or null. A document
    // that was never saved has no file and cannot be it.
    function openDocumentOf(file) {
        var wanted = file.fsName.toLowerCase();
        for (var i = 0; i < app.documents.length; i++) {
            var candidate = app.documents[i];
            var name;
            try {
                name = candidate.fullName.fsName.toLowerCase();
            } catch (unsaved) {
                continue;
            }
            if (name === wanted) return candidate;
        }
        return null;
    }

    // The image as a document of its own that may be changed and closed: the
    // file opened, or a copy of the operator's open document of it (which is
    // left as it is, unsaved changes and all).
    function openImage(file) {
        var open = openDocumentOf(file);
        if (!open) return app.open(file);
        app.activeDocument = open;
        return open.duplicate(decodedName(file), true);
    }

    // A file's name as the operator reads it: File.name is URI-encoded.
    function decodedName(file) {
        try {
            return decodeURI(file.name);
        } catch (malformed) {
            return file.name;
        }
    }

    // The document's colour profile, or null for an untagged document.
    function profileOf(doc) {
        try {
            if (doc.colorProfileType === ColorProfile.NONE) return null;
            return doc.colorProfileName;
        } catch (untagged) {
            return null;
        }
    }

    // The descriptions of the standard sRGB profiles: HP and Microsoft's (the
    // one Photoshop ships), the ICC's two v2 profiles and its v4 preference
    // profile, and Little CMS's built-in one. A profile whose name merely
    // starts with "sRGB" (a linear-gamma "sRGB-elle-V2-g10.icc", say) is
    // another colour space.
    var SRGB_DESCRIPTIONS = {
        "sRGB IEC61966-2.1": true,
        "sRGB IEC61966-2-1 black scaled": true,
        "sRGB IEC61966-2-1 no black scaling": true,
        "sRGB v4 ICC preference perceptual intent beta": true,
        "sRGB built-in": true
    };

    function sameProfile(a, b) {
        return a === b || (has(SRGB_DESCRIPTIONS, a) && has(SRGB_DESCRIPTIONS, b));
    }

    // The name of a mode that converts to RGB by its profile; "" for others.
    function profiledModeName(mode) {
        if (mode === DocumentMode.RGB) return "RGB";
        if (mode === DocumentMode.GRAYSCALE) return "Grayscale";
        if (mode === DocumentMode.CMYK) return "CMYK";
        if (mode === DocumentMode.LAB) return "Lab";
        return "";
    }

    // Brings an opened image into the composite's profile and RGB mode in
    // one conversion from its own profile: a Grayscale, CMYK or Lab image
    // (tagged, or read in its mode's working space when untagged) and an RGB
    // image tagged with another profile. An untagged RGB image is taken as it
    // is.
    function matchProfile(source, doc, path) {
        var wanted = profileOf(doc) || SRGB;
        var own = profileOf(source);
        var mode = source.mode;
        if (mode === DocumentMode.RGB && (own === null || sameProfile(own, wanted))) return;
        source.convertProfile(wanted, Intent.RELATIVECOLORIMETRIC, true, false);
        step(building.sheet, path + " converted from " + (own === null ? "untagged " + profiledModeName(mode) : own) +
            " to " + wanted);
    }

    // Opens path, copies its pixels into doc as a new top layer called
    // layerName and fits it: rectFor(imageW, imageH) says where the whole
    // image goes. The layer's bounds are those of its visible pixels, which
    // for a cut-out with transparent margins lie inside the image; they are
    // carried over in proportion. Returns the layer.
    function placeImage(doc, path, layerName, rectFor) {
        if (!trimmed(path)) throw new Error(layerName + " has no file");
        var file = new File(path);
        if (!file.exists) throw new Error("the file " + path + " does not exist (" + layerName + ")");
        var source;
        try {
            source = openImage(file);
        } catch (refused) {
            throw new Error("Photoshop could not open " + path + " (" + layerName + "): " + describeError(refused));
        }
        var layer, content, imageW, imageH;
        try {
            // A 1-bit image reaches RGB only through Grayscale; an indexed
            // (or other) image is made RGB first. Grayscale, CMYK and Lab go
            // to RGB in the profile conversion itself: a mode change would
            // convert them into the working space first.
            if (source.mode === DocumentMode.BITMAP) source.changeMode(ChangeMode.GRAYSCALE);
            if (!profiledModeName(source.mode)) source.changeMode(ChangeMode.RGB);
            matchProfile(source, doc, path);
            // The depth is reduced after the conversion, which works at the
            // image's own depth.
            if (source.bitsPerChannel !== BitsPerChannelType.EIGHT) {
                source.bitsPerChannel = BitsPerChannelType.EIGHT;
                step(building.sheet, path + " reduced to 8 bits per channel");
            }
            if (source.layers.length > 1) source.mergeVisibleLayers();
            var sourceLayer = source.activeLayer;
            if (sourceLayer.isBackgroundLayer) sourceLayer.isBackgroundLayer = false;
            imageW = inPixels(source.width);
            imageH = inPixels(source.height);
            content = boundsOf(sourceLayer);
            layer = sourceLayer.duplicate(doc, ElementPlacement.PLACEATBEGINNING);
        } finally {
            source.close(SaveOptions.DONOTSAVECHANGES);
            app.activeDocument = doc;
        }
        doc.activeLayer = layer;
        layer.name = layerName;

        var rect = rectFor(imageW, imageH);
        var sx = rect.w / imageW;
        var sy = rect.h / imageH;
        var target = snappedEdges({
            x: rect.x + content.left * sx,
            y: rect.y + content.top * sy,
            w: (content.right - content.left) * sx,
            h: (content.bottom - content.top) * sy
        });
        var now = boundsOf(layer);
        var nowW = now.right - now.left;
        var nowH = now.bottom - now.top;
        if (nowW <= 0 || nowH <= 0) throw new Error("the image " + path + " has no visible pixels");
        layer.resize((target.right - target.left) / nowW * 100, (target.bottom - target.top) / nowH * 100,
            AnchorPosition.TOPLEFT);
        now = boundsOf(layer);
        layer.translate(px(target.left - now.left), px(target.top - now.top));
        return layer;
    }

    // ------------------------------------------------------------------
    // Frames: a ring around the portrait, drawn as a selection filled with
    // the frame colour; rounded corners as polygons.

    // The outline of a rectangle with rounded corners, as a list of [x, y]
    // points clockwise from the top-left corner.
    function roundedOutline(left, top, right, bottom, radius) {
        var r = Math.max(0, Math.min(radius, (right - left) / 2, (bottom - top) / 2));
        if (r <= 0) return [[left, top], [right, top], [right, bottom], [left, bottom]];
        var segments = Math.max(4, Math.min(32, Math.ceil(r / 3)));
        var corners = [
            { cx: left + r, cy: top + r, from: Math.PI },
            { cx: right - r, cy: top + r, from: Math.PI * 1.5 },
            { cx: right - r, cy: bottom - r, from: 0 },
            { cx: left + r, cy: bottom - r, from: Math.PI / 2 }
        ];
        var points = [];
        for (var c = 0; c < corners.length; c++) {
            for (var i = 0; i <= segments; i++) {
                var angle = corners[c].from + (Math.PI / 2) * (i / segments);
                points.push([corners[c].cx + r * Math.cos(angle), corners[c].cy + r * Math.sin(angle)]);
            }
        }
        return points;
    }

    // Corner radius in use: rounded shapes only above 0.05 pixel.
    function cornerRadius(frame) {
        var radius = number(frame.radius, 0);
        return radius > 0.05 ? radius : 0;
    }

    function drawFrame(doc, edges, frame, layerName) {
        var width = frame.width;
        var radius = frame.radius;
        var layer = doc.artLayers.add();
        layer.name = layerName;
        var outer = roundedOutline(edges.left - width, edges.top - width, edges.right + width, edges.bottom + width,
            radius > 0 ? radius + width : 0);
        var inner = roundedOutline(edges.left, edges.top, edges.right, edges.bottom, radius);
        doc.selection.select(outer, SelectionType.REPLACE, 0, true);
        doc.selection.select(inner, SelectionType.DIMINISH, 0, true);
        doc.selection.fill(frame.color, ColorBlendMode.NORMAL, 100, false);
        doc.selection.deselect();
        return layer;
    }

    // Clears the portrait outside its rounded corners.
    function roundCorners(doc, layer, edges, radius) {
        doc.activeLayer = layer;
        doc.selection.select(roundedOutline(edges.left, edges.top, edges.right, edges.bottom, radius),
            SelectionType.REPLACE, 0, true);
        doc.selection.invert();
        doc.selection.clear();
        doc.selection.deselect();
    }

    // The frame of the record, or null when no ring is drawn; the corner
    // radius applies to the portraits even without a ring.
    function frameOf(record, sheet) {
        var frame = has(record, "frame") && record.frame ? record.frame : {};
        var frameStyle = { ring: false, width: number(frame.width, 0), radius: cornerRadius(frame), color: null };
        if (truthy(frame.enabled) && frameStyle.width > 0) {
            frameStyle.color = colorFrom(frame.color);
            if (!frameStyle.color) {
                warn(sheet, "the frame colour \"" + text(frame.color) + "\" is not #rrggbb; black is used");
                frameStyle.color = colorFrom("#000000");
            }
            frameStyle.ring = true;
        }
        return frameStyle;
    }

    // ------------------------------------------------------------------
    // Text: captions and title as text layers.

    var fontChoices = {};
    var fontTable = null;

    // Letters and digits only, in lower case, so that "Open Sans Bold Italic"
    // and "OpenSans-BoldItalic" compare equal.
    function squeezed(value) {
        return text(value).toLowerCase().replace(/[^a-z0-9]/g, "");
    }

    var PLAIN_STYLES = { regular: true, normal: true, roman: true, plain: true, book: true };

    // The installed fonts as app.fonts lists them, read once per run.
    function installedFonts() {
        if (fontTable !== null) return fontTable;
        fontTable = [];
        try {
            var fonts = app.fonts;
            for (var i = 0; i < fonts.length; i++) {
                var font = fonts[i];
                fontTable.push({
                    name: text(font.name),
                    family: text(font.family),
                    style: text(font.style),
                    postScriptName: text(font.postScriptName)
                });
            }
        } catch (unlisted) {
            // Without the list the candidate names are tried as they are.
        }
        return fontTable;
    }

    // The installed font of the typeface label's family and style, or the
    // family's plain style for a label that names no style; null for none.
    function fontForLabel(label) {
        var wanted = squeezed(label);
        if (!wanted) return null;
        var fonts = installedFonts();
        var plain = null;
        for (var i = 0; i < fonts.length; i++) {
            var font = fonts[i];
            if (!font.postScriptName) continue;
            if (squeezed(font.family + font.style) === wanted || squeezed(font.name) === wanted) return font;
            if (plain === null && squeezed(font.family) === wanted && has(PLAIN_STYLES, squeezed(font.style))) plain = font;
        }
        return plain;
    }

    // The installed font whose PostScript name or name is this one, in any
    // letter case; null for none.
    function fontNamed(name) {
        var wanted = text(name).toLowerCase();
        var fonts = installedFonts();
        for (var i = 0; i < fonts.length; i++) {
            if (fonts[i].postScriptName.toLowerCase() === wanted || fonts[i].name.toLowerCase() === wanted) {
                return fonts[i];
            }
        }
        return null;
    }

    // Sets the font of the typeface label: the installed font of its family
    // and style, else the first candidate name Photoshop takes (it keeps its
    // previous font for a name it does not know, or refuses it). Returns the
    // PostScript name set; null when none is taken. Choices are remembered
    // per label and list.
    function applyFont(textItem, label, candidates, sheet, what) {
        var list = isArray(candidates) ? candidates : [];
        var key = "fonts:" + text(label) + "|" + list.join("|");
        if (has(fontChoices, key)) {
            if (fontChoices[key] !== null) textItem.font = fontChoices[key];
            return fontChoices[key];
        }
        var names = [];
        var found = fontForLabel(label);
        if (found) names.push(found.postScriptName);
        for (var i = 0; i < list.length; i++) {
            var candidate = text(list[i]);
            if (!candidate) continue;
            var known = fontNamed(candidate);
            names.push(known ? known.postScriptName : candidate);
        }
        var chosen = null;
        for (var n = 0; n < names.length && chosen === null; n++) {
            try {
                textItem.font = names[n];
            } catch (refused) {
                continue;
            }
            // Set when Photoshop reads back the name of the font found.
            if (text(textItem.font) === names[n]) chosen = names[n];
        }
        fontChoices[key] = chosen;
        if (chosen === null) {
            warn(sheet, "the font " + (trimmed(label) || "(none)") + " is not installed in Photoshop, nor any of " +
                list.join(", ") + "; " + what + " set in " + text(textItem.font));
        } else {
            step(sheet, "font for the " + what + ": " + chosen);
        }
        return chosen;
    }

    // Character and paragraph settings the sheet depends on, set on every
    // text layer: a new text layer starts with whatever the Type tool was
    // last left at.
    function neutralType(item) {
        item.direction = Direction.HORIZONTAL;
        item.tracking = 0;
        item.useAutoLeading = true;
        item.fauxBold = false;
        item.fauxItalic = false;
        item.capitalization = TextCase.NORMAL;
        item.horizontalScale = 100;
        item.verticalScale = 100;
        item.baselineShift = new UnitValue(0, "pt");
        item.autoKerning = AutoKernType.METRICS;
        item.underline = UnderlineType.UNDERLINEOFF;
        item.strikeThru = StrikeThruType.STRIKEOFF;
        item.antiAliasMethod = AntiAlias.SMOOTH;
        // Photoshop's own defaults for the OpenType features and language.
        item.oldStyle = false;
        item.ligatures = true;
        item.alternateLigatures = false;
        item.language = Language.ENGLISHUSA;
    }

    function justificationOf(name) {
        var word = trimmed(name).toUpperCase();
        if (word === "LEFT") return Justification.LEFT;
        if (word === "RIGHT") return Justification.RIGHT;
        return Justification.CENTER;
    }

    // One line of point text. line: layerName, contents, x (the anchor point:
    // left edge, centre or right edge after the justification), baseline,
    // sizePx, font (the typeface label), fonts, color, justification, what
    // (for the log).
    function addText(doc, line, sheet) {
        var layer = doc.artLayers.add();
        layer.kind = LayerKind.TEXT;
        layer.name = line.layerName;
        var item = layer.textItem;
        item.kind = TextType.POINTTEXT;
        neutralType(item);
        item.contents = text(line.contents).replace(/\r\n|\n/g, "\r");
        applyFont(item, line.font, line.fonts, sheet, line.what);
        // Photoshop measures type in points at the document's resolution; the
        // run sets PostScript points of 1/72 inch.
        item.size = new UnitValue(line.sizePx * 72 / doc.resolution, "pt");
        item.color = line.color;
        item.justification = justificationOf(line.justification);
        item.position = [px(line.x), px(line.baseline)];
        return layer;
    }

    function textColor(hex, sheet, what) {
        var color = colorFrom(hex);
        if (color) return color;
        warn(sheet, "the " + what + " colour \"" + text(hex) + "\" is not #rrggbb; black is used");
        return colorFrom("#000000");
    }

    // ------------------------------------------------------------------
    // The parts of one composite

    function createDocument(record, sheet) {
        var canvas = has(record, "canvas") && record.canvas ? record.canvas : {};
        var width = Math.round(number(canvas.w, 0));
        var height = Math.round(number(canvas.h, 0));
        var dpi = number(canvas.dpi, 0);
        if (dpi <= 0) dpi = 300;
        if (width < 1 || height < 1) throw new Error("the canvas size " + width + " x " + height + " px is not usable");
        // In sRGB whatever the working space, so that the colours and the
        // profile of the saved files do not depend on the colour settings.
        var doc = app.documents.add(px(width), px(height), dpi, sheet, NewDocumentMode.RGB, DocumentFill.WHITE, 1,
            BitsPerChannelType.EIGHT, SRGB);
        step(sheet, "new document " + width + " x " + height + " px at " + dpi + " dpi");
        return doc;
    }

    function placeBackground(doc, record, sheet, run) {
        var path = trimmed(record.background);
        var place = has(record, "bg_place") && record.bg_place ? record.bg_place : {};
        var chosen = run.chosenBackground;
        if (chosen) path = chosen;
        if (!path) {
            step(sheet, "no background");
            return;
        }
        var canvasW = inPixels(doc.width);
        var canvasH = inPixels(doc.height);
        placeImage(doc, path, "Background image", function (imageW, imageH) {
            var given = rectFrom(place.rect);
            var laidOutW = number(place.image_w, 1);
            var laidOutH = number(place.image_h, 1);
            var rect;
            if (!chosen && usable(given) && Math.abs(laidOutW - imageW) < 1 && Math.abs(laidOutH - imageH) < 1) {
                rect = given;
            } else {
                // The sheet was laid out for another size (or none was known):
                // place this image by the same fit rules at its real size.
                rect = backgroundRect(place, canvasW, canvasH, imageW, imageH);
                if (!chosen && usable(given)) {
                    step(sheet, "the background is " + imageW + " x " + imageH + " px, not " + laidOutW + " x " +
                        laidOutH + " as laid out; placed by its own size");
                }
            }
            step(sheet, "background " + path + " (" + (trimmed(place.fit) || "cover") + ") at " + describeRect(rect));
            return rect;
        });
    }

    // A crop whose size is not the one the build wrote was replaced after
    // the handoff (another export into the same output folder, perhaps with
    // another child under the same file name): the class is not built.
    function checkCropSize(portrait, who) {
        if (typeof portrait.file_size !== "number") return;
        var file = new File(text(portrait.file));
        if (!file.exists || file.length === portrait.file_size) return;
        throw new Error("the crop " + text(portrait.file) + " (" + who + ") was changed after the build wrote it (" +
            file.length + " bytes, not " + portrait.file_size + "), so it may show another child; build again " +
            "once no other export writes into this output folder");
    }

    function placePortraits(doc, record, sheet, frame) {
        var portraits = isArray(record.portraits) ? record.portraits : [];
        var placed = 0;
        for (var i = 0; i < portraits.length; i++) {
            var portrait = portraits[i] || {};
            var who = text(portrait.name) || "portrait " + (i + 1);
            var rect = rectFrom(portrait.rect);
            if (!usable(rect)) {
                step(sheet, who + ": no place on the sheet, skipped");
                continue;
            }
            checkCropSize(portrait, who);
            var edges = snappedEdges(rect);
            if (frame.ring) drawFrame(doc, edges, frame, "Frame " + who);
            var layer = placeImage(doc, text(portrait.file), who, function () {
                return rect;
            });
            if (frame.radius > 0) roundCorners(doc, layer, edges, frame.radius);
            placed += 1;
            step(sheet, who + " (" + (text(portrait.role) || "learner") + ") " + text(portrait.file) + " at " +
                describeRect(rect));
        }
        step(sheet, placed + " of " + portraits.length + " portraits placed");
    }

    function addCaptions(doc, record, sheet) {
        if (!has(record, "labels") || !record.labels) return;
        var labels = record.labels;
        var size = number(labels.size, 0);
        if (size <= 0) {
            warn(sheet, "the caption size " + text(labels.size) + " is not usable; no captions");
            return;
        }
        var color = textColor(labels.color, sheet, "caption");
        var justification = trimmed(labels.justification).toUpperCase();
        var portraits = isArray(record.portraits) ? record.portraits : [];
        var written = 0;
        for (var i = 0; i < portraits.length; i++) {
            var portrait = portraits[i] || {};
            var rect = rectFrom(portrait.label_rect);
            var name = text(portrait.name);
            if (!usable(rect) || !name) continue;
            var staff = text(portrait.role) === "staff";
            var fonts = isArray(portrait.fonts) && portrait.fonts.length > 0 ? portrait.fonts :
                (staff ? labels.staff_fonts : labels.fonts);
            var typeface = trimmed(portrait.font) || text(staff ? labels.staff_font : labels.font);
            var x = justification === "LEFT" ? rect.x : (justification === "RIGHT" ? rect.x + rect.w : rect.x + rect.w / 2);
            // A band shrunk with its sheet names its own, smaller text size.
            var own = number(portrait.label_size, 0);
            var sizePx = own > 0 && own < size ? own : size;
            addText(doc, {
                layerName: "Caption " + name,
                contents: name,
                x: x,
                // Vertically centred in the caption band.
                baseline: rect.y + rect.h / 2 + 0.35 * sizePx,
                sizePx: sizePx,
                font: typeface,
                fonts: fonts,
                color: color,
                justification: justification,
                what: staff ? "staff captions" : "captions"
            }, sheet);
            written += 1;
        }
        step(sheet, written + " captions written");
    }

    function placeLogo(doc, record, sheet) {
        if (!has(record, "logo") || !record.logo) return;
        var logo = record.logo;
        var rect = rectFrom(logo.rect);
        if (!trimmed(logo.file) || !usable(rect)) {
            step(sheet, "logo has no file or no place; skipped");
            return;
        }
        placeImage(doc, text(logo.file), "Logo", function () {
            return rect;
        });
        step(sheet, "logo " + text(logo.file) + " at " + describeRect(rect));
    }

    function addTitle(doc, record, sheet) {
        if (!has(record, "title") || !record.title) return;
        var title = record.title;
        var size = number(title.size, 0);
        if (!trimmed(title.text)) return;
        if (size <= 0) {
            warn(sheet, "the title size " + text(title.size) + " is not usable; no title");
            return;
        }
        addText(doc, {
            layerName: "Title",
            contents: text(title.text),
            x: number(title.x, 0),
            baseline: number(title.y, 0),
            sizePx: size,
            font: title.font,
            fonts: title.fonts,
            color: textColor(title.color, sheet, "title"),
            justification: title.justification,
            what: "title"
        }, sheet);
        step(sheet, "title \"" + text(title.text) + "\"");
    }

    // Creates folder and any missing parents.
    function ensureFolder(folder) {
        if (!folder || folder.exists) return;
        ensureFolder(folder.parent);
        if (!folder.create()) throw new Error("the folder " + folder.fsName + " could not be created");
    }

    // Every file saved is added to saved.
    function saveDocument(doc, record, run, sheet, saved) {
        var psdPath = trimmed(record.psd);
        var jpgPath = trimmed(record.jpg);
        if (psdPath) {
            var psdFile = new File(psdPath);
            ensureFolder(psdFile.parent);
            var psd = new PhotoshopSaveOptions();
            psd.layers = true;
            psd.embedColorProfile = true;
            psd.alphaChannels = true;
            // Not a copy: the open document becomes the saved PSD.
            doc.saveAs(psdFile, psd, false, Extension.LOWERCASE);
            saved.push(psdPath);
            step(sheet, "saved PSD " + psdPath);
        } else {
            step(sheet, "no PSD path; PSD not saved");
        }
        if (jpgPath) {
            var jpgFile = new File(jpgPath);
            ensureFolder(jpgFile.parent);
            var jpg = new JPEGSaveOptions();
            jpg.quality = run.jpgQuality;
            jpg.embedColorProfile = true;
            jpg.formatOptions = FormatOptions.STANDARDBASELINE;
            jpg.matte = MatteType.NONE;
            doc.saveAs(jpgFile, jpg, true, Extension.LOWERCASE);
            saved.push(jpgPath);
            step(sheet, "saved JPEG " + jpgPath + " at quality " + run.jpgQuality);
        } else {
            step(sheet, "no JPEG path; JPEG not saved");
        }
    }

    function buildComposite(record, index, run) {
        var sheet = trimmed(record && record["class"]) || "Class " + (index + 1);
        var doc = null;
        var saved = [];
        building.sheet = sheet;
        try {
            if (!record || typeof record !== "object") throw new Error("the job record is not a record");
            step(sheet, "building composite " + (index + 1) + " of " + run.total +
                " (" + (text(record.layout_kind) || "class") + " sheet)");
            doc = createDocument(record, sheet);
            var frame = frameOf(record, sheet);
            placeBackground(doc, record, sheet, run);
            placePortraits(doc, record, sheet, frame);
            addCaptions(doc, record, sheet);
            placeLogo(doc, record, sheet);
            addTitle(doc, record, sheet);
            saveDocument(doc, record, run, sheet, saved);
            if (run.closeAfterSave) {
                doc.close(SaveOptions.DONOTSAVECHANGES);
                doc = null;
                step(sheet, "closed");
            } else {
                step(sheet, "left open");
            }
            run.built += 1;
        } catch (error) {
            run.failed += 1;
            fail(sheet, describeError(error) + (saved.length > 0 ? "; saved before the failure: " + saved.join(", ") :
                "; nothing saved for this class"));
            if (doc) {
                try {
                    doc.close(SaveOptions.DONOTSAVECHANGES);
                } catch (ignored) {
                    // The document may already be gone.
                }
            }
        }
    }

    // Lets the operator choose one background for every composite of the run.
    function askBackground() {
        var filter = $.os && $.os.indexOf("Windows") >= 0 ?
            "Images:*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.psd;*.bmp,All files:*.*" : undefined;
        var chosen = File.openDialog("Choose the background image for the composites", filter, false);
        if (!chosen) return "";
        return chosen.fsName;
    }

    // ------------------------------------------------------------------
    // The run

    // The class being built, for the log lines of the image helpers.
    var building = { sheet: "" };

    // Sets a preference; false when this Photoshop lacks it.
    function setPreference(owner, key, value) {
        try {
            owner[key] = value;
            return true;
        } catch (missing) {
            return false;
        }
    }

    function run(payload) {
        var options = payload && has(payload, "options") && payload.options ? payload.options : {};
        var jobs = payload && isArray(payload.jobs) ? payload.jobs : [];
        var state = {
            total: jobs.length,
            built: 0,
            failed: 0,
            jpgQuality: Math.max(0, Math.min(12, Math.round(number(options.jpg_quality, 12)))),
            closeAfterSave: has(options, "close_after_save") ? truthy(options.close_after_save) : true,
            chosenBackground: ""
        };
        openLog(trimmed(options.log_path), has(options, "report") ? truthy(options.report) : true);
        writeLine("Brindlecast build: " + jobs.length + (jobs.length === 1 ? " composite" : " composites"));
        if (!payload) {
            fail("", "the runner carries no job data");
            return "Brindlecast: nothing built";
        }
        if (number(payload.version, 0) !== 1) {
            fail("", "this runner was written for another version of the composing script (version " +
                text(payload.version) + ")");
            return "Brindlecast: nothing built";
        }

        var prefs = app.preferences;
        var saved = {
            ruler: prefs.rulerUnits,
            type: prefs.typeUnits,
            pointSize: prefs.pointSize,
            interpolation: prefs.interpolation,
            dialogs: app.displayDialogs
        };
        try {
            prefs.rulerUnits = Units.PIXELS;
            prefs.typeUnits = TypeUnits.POINTS;
            // Type sizes in PostScript points (72 to the inch), and smooth
            // resizing of every placed image.
            prefs.pointSize = PointType.POSTSCRIPT;
            if (!setPreference(prefs, "interpolation", ResampleMethod.BICUBIC)) {
                warn("", "the resize interpolation could not be set; images are resized as Photoshop is set");
            }
            app.displayDialogs = DialogModes.NO;
            if (truthy(options.ask_background) && jobs.length > 0) {
                state.chosenBackground = askBackground();
                if (state.chosenBackground) step("", "background chosen: " + state.chosenBackground);
                else warn("", "no background was chosen; each class uses the background of its record, if any");
            }
            for (var i = 0; i < jobs.length; i++) buildComposite(jobs[i], i, state);
        } finally {
            setPreference(prefs, "rulerUnits", saved.ruler);
            setPreference(prefs, "typeUnits", saved.type);
            setPreference(prefs, "pointSize", saved.pointSize);
            if (saved.interpolation !== undefined) setPreference(prefs, "interpolation", saved.interpolation);
            setPreference(app, "displayDialogs", saved.dialogs);
        }

        var summary = "Brindlecast: built " + state.built + " of " + state.total +
            (state.total === 1 ? " composite" : " composites") +
            (state.failed > 0 ? "; " + state.failed + " failed" : "");
        writeLine(summary);
        if (truthy(options.show_alert)) alert(summary + (log.file ? "\n\nBuild log: " + log.file.fsName : ""));
        return summary;
    }

    return run(job);

})(typeof JOB === "undefined" ? null : JOB);
