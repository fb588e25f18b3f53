// The interactive page of a map. R sends the cell centres (drawing
// coordinates, y up), the outline of one cell, the views (a fill colour and
// a value text per node, and a legend) and the lines that describe every
// node; this script draws the cells in SVG, switches the views and shows a
// node's lines in a box that follows the pointer. Text from R is set as
// text, never parsed as HTML.
(function () {
  "use strict";

  var SVG = "http://www.w3.org/2000/svg";
  var pagesMade = 0;

  // R sends a vector of length one as a single value.
  function arr(value) {
    if (value === null || value === undefined) return [];
    return Array.isArray(value) ? value : [value];
  }

  function svgNode(name, attributes, parent) {
    var node = document.createElementNS(SVG, name);
    for (var key in attributes) node.setAttribute(key, attributes[key]);
    if (parent) parent.appendChild(node);
    return node;
  }

  function htmlNode(name, className, parent) {
    var node = document.createElement(name);
    if (className) node.className = className;
    if (parent) parent.appendChild(node);
    return node;
  }

  // Whether a colour "#rrggbb" is dark enough to need white text on it.
  function isDark(colour) {
    var m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(colour || "");
    if (!m) return false;
    var r = parseInt(m[1], 16), g = parseInt(m[2], 16), b = parseInt(m[3], 16);
    return 0.299 * r + 0.587 * g + 0.114 * b < 128;
  }

  function round(value) {
    return Math.round(value * 10000) / 10000;
  }

  function buildPage(el, x) {
    pagesMade += 1;
    var pageId = (el.id || "quillane-map") + "-" + pagesMade;
    var cx = arr(x.cells.x), cy = arr(x.cells.y);
    var sx = arr(x.shape.x), sy = arr(x.shape.y);
    var views = arr(x.views);
    var info = arr(x.info).map(arr);
    var n = cx.length;

    var root = htmlNode("div", "qm-root", el);
    root.setAttribute("data-topology", x.topology);
    var bar = htmlNode("div", "qm-bar", root);
    var viewLabel = htmlNode("label", null, bar);
    viewLabel.appendChild(document.createTextNode("View"));
    var select = htmlNode("select", "qm-view", viewLabel);
    views.forEach(function (view) {
      var option = htmlNode("option", null, select);
      option.value = view.id;
      option.textContent = view.label;
    });
    var numbersLabel = htmlNode("label", null, bar);
    var numbersBox = htmlNode("input", "qm-numbers-toggle", numbersLabel);
    numbersBox.type = "checkbox";
    numbersLabel.appendChild(document.createTextNode("node numbers"));

    var body = htmlNode("div", "qm-body", root);
    var mapSvg = svgNode("svg", { "class": "qm-map", preserveAspectRatio: "xMidYMid meet" },
                         body);
    var legendSvg = svgNode("svg", { "class": "qm-legend", width: 170, height: 10 }, body);
    var tip = htmlNode("div", "qm-tip", root);
    tip.setAttribute("role", "tooltip");

    // The cells, y flipped: SVG's y runs down.
    var cellsGroup = svgNode("g", { "class": "qm-cells" }, mapSvg);
    var codesGroup = svgNode("g", { "class": "qm-codes", display: "none" }, mapSvg);
    var bordersGroup = svgNode("g", { "class": "qm-borders", display: "none" }, mapSvg);
    var rowsGroup = svgNode("g", { "class": "qm-rows", display: "none" }, mapSvg);
    var numbersGroup = svgNode("g", { "class": "qm-numbers", display: "none" }, mapSvg);
    var outline = svgNode("polygon", { "class": "qm-outline", fill: "none", display: "none" },
                          mapSvg);
    var minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
    var cells = [], numbers = [];
    for (var i = 0; i < n; i++) {
      var points = [];
      for (var k = 0; k < sx.length; k++) {
        var px = cx[i] + sx[k], py = -(cy[i] + sy[k]);
        minX = Math.min(minX, px); maxX = Math.max(maxX, px);
        minY = Math.min(minY, py); maxY = Math.max(maxY, py);
        points.push(round(px) + "," + round(py));
      }
      cells.push(svgNode("polygon", { "class": "qm-cell", "data-node": i + 1,
                                      points: points.join(" ") }, cellsGroup));
      var number = svgNode("text", { "class": "qm-number", x: round(cx[i]),
                                     y: round(-cy[i]) }, numbersGroup);
      number.textContent = String(i + 1);
      numbers.push(number);
    }
    // The sides between clusters, when the map has clusters.
    var borders = x.borders || null;
    var bordersBox = null;
    if (borders) {
      var bx0 = arr(borders.x0), by0 = arr(borders.y0);
      var bx1 = arr(borders.x1), by1 = arr(borders.y1);
      for (var b = 0; b < bx0.length; b++) {
        svgNode("line", { "class": "qm-border", x1: round(bx0[b]), y1: round(-by0[b]),
                          x2: round(bx1[b]), y2: round(-by1[b]) }, bordersGroup);
      }
      var bordersLabel = htmlNode("label", null, bar);
      bordersBox = htmlNode("input", "qm-borders-toggle", bordersLabel);
      bordersBox.type = "checkbox";
      bordersLabel.appendChild(document.createTextNode("cluster borders"));
      bordersBox.addEventListener("change", showBorders);
    }

    function showBorders() {
      var shown = borders && current && (current.id === "clusters" || bordersBox.checked);
      bordersGroup.setAttribute("display", shown ? "inline" : "none");
    }

    // The rows as points in their cells: drawn on the mapping view, and on
    // any view when "rows" is ticked.
    var rows = x.rows || null;
    var rowsBox = null, rowPoints = [];
    if (rows) {
      var rx = arr(rows.x), ry = arr(rows.y), rowColours = arr(rows.colour);
      for (var r = 0; r < rx.length; r++) {
        rowPoints.push(svgNode("circle", { "class": "qm-row", "data-row": arr(rows.row)[r],
                                           cx: round(rx[r]), cy: round(-ry[r]),
                                           r: rows.radius, fill: rowColours[r] }, rowsGroup));
      }
      var rowsLabel = htmlNode("label", null, bar);
      rowsBox = htmlNode("input", "qm-rows-toggle", rowsLabel);
      rowsBox.type = "checkbox";
      rowsLabel.appendChild(document.createTextNode("rows"));
      rowsBox.addEventListener("change", showRows);
    }

    function showRows() {
      var shown = rows && current && (current.kind === "mapping" || rowsBox.checked);
      rowsGroup.setAttribute("display", shown ? "inline" : "none");
      placeNumbers(shown || (current && current.shapes));
    }

    // Over rows or codes the numbers go small to the cells' top, clear of
    // what the cells hold; otherwise they stand large at the centres.
    var numberLift = x.topology === "hexagonal" ? 0.46 : 0.455;
    function placeNumbers(crowded) {
      numbers.forEach(function (number, j) {
        number.setAttribute("y", round(-(cy[j] + (crowded ? numberLift : 0))));
      });
      numbersGroup.setAttribute("class", crowded ? "qm-numbers qm-numbers-top" : "qm-numbers");
    }

    // The shapes of a view that draws inside the cells (the codes).
    function drawShapes(view) {
      while (codesGroup.firstChild) codesGroup.removeChild(codesGroup.firstChild);
      var shapes = view.shapes;
      if (!shapes) {
        codesGroup.setAttribute("display", "none");
        return;
      }
      var points = arr(shapes.points), fills = arr(shapes.fill);
      for (var s = 0; s < points.length; s++) {
        svgNode("polygon", { "class": "qm-code", points: points[s], fill: fills[s] },
                codesGroup);
      }
      codesGroup.setAttribute("display", "inline");
    }

    var margin = 0.15;
    mapSvg.setAttribute("viewBox", [round(minX - margin), round(minY - margin),
                                    round(maxX - minX + 2 * margin),
                                    round(maxY - minY + 2 * margin)].join(" "));

    var current = null;
    var hovered = null;

    function drawLegend(view) {
      while (legendSvg.firstChild) legendSvg.removeChild(legendSvg.firstChild);
      var legend = view.legend;
      var y = 16;
      var title = svgNode("text", { "class": "qm-legend-title", x: 8, y: y }, legendSvg);
      title.textContent = view.title;
      y += 10;
      if (view.kind === "numeric" || view.kind === "codes-strip") {
        var colours = arr(legend.colours), limits = arr(legend.limits);
        var ticks = arr(legend.ticks), tickLabels = arr(legend.tick_labels);
        var barHeight = 220;
        var gradientId = pageId + "-scale";
        var defs = svgNode("defs", {}, legendSvg);
        var gradient = svgNode("linearGradient", { id: gradientId, x1: 0, y1: 1, x2: 0, y2: 0 },
                               defs);
        colours.forEach(function (colour, j) {
          // Steps, as in the cells: each colour holds for its share of the bar.
          svgNode("stop", { offset: j / colours.length, "stop-color": colour }, gradient);
          svgNode("stop", { offset: (j + 1) / colours.length, "stop-color": colour }, gradient);
        });
        svgNode("rect", { x: 8, y: y, width: 18, height: barHeight,
                          fill: "url(#" + gradientId + ")", stroke: "#666666" }, legendSvg);
        ticks.forEach(function (tick, j) {
          var ty = y + barHeight * (1 - (tick - limits[0]) / (limits[1] - limits[0]));
          svgNode("line", { x1: 26, x2: 31, y1: ty, y2: ty, stroke: "#1a1a1a" }, legendSvg);
          var label = svgNode("text", { x: 34, y: ty + 4 }, legendSvg);
          label.textContent = String(tickLabels[j]).trim();
        });
        y += barHeight + 14;
      } else {
        var labels = arr(legend.labels), fills = arr(legend.colours);
        labels.forEach(function (text, j) {
          if (legend.symbol === "point") {
            svgNode("circle", { cx: 15, cy: y + 7, r: 5, fill: fills[j],
                                stroke: "#1a1a1a" }, legendSvg);
          } else {
            svgNode("rect", { x: 8, y: y, width: 14, height: 14, fill: fills[j],
                              stroke: "#666666" }, legendSvg);
          }
          var label = svgNode("text", { x: 28, y: y + 11 }, legendSvg);
          label.textContent = text;
          y += 20;
        });
        y += 4;
      }
      if (legend.no_value) {
        svgNode("rect", { x: 8, y: y, width: 14, height: 14, fill: legend.no_value_colour,
                          stroke: "#666666" }, legendSvg);
        var none = svgNode("text", { x: 28, y: y + 11 }, legendSvg);
        none.textContent = legend.no_value;
        y += 20;
      }
      legendSvg.setAttribute("height", y + 4);
    }

    function setView(id) {
      var view = null;
      views.forEach(function (v) { if (v.id === id) view = v; });
      if (!view) return;
      current = view;
      var fill = arr(view.fill);
      cells.forEach(function (cell, j) {
        cell.setAttribute("fill", fill[j]);
        numbers[j].setAttribute("fill", isDark(fill[j]) ? "#ffffff" : "#1a1a1a");
      });
      select.value = id;
      root.setAttribute("data-view", id);
      drawLegend(view);
      drawShapes(view);
      showBorders();
      showRows();
      if (hovered !== null) fillTip(hovered);
    }

    function fillTip(index) {
      while (tip.firstChild) tip.removeChild(tip.firstChild);
      var lines = info[index];
      // The node's column values close its lines; many of them are set in
      // columns side by side, so that the box stays within the page.
      var valueCount = Math.min(lines.length, x.value_lines || 0);
      var firstValue = lines.length - valueCount;
      var values = null;
      if (valueCount > 12) {
        values = htmlNode("div", "qm-tip-values", null);
        values.style.gridTemplateColumns =
          "repeat(" + Math.min(5, Math.ceil(valueCount / 12)) + ", auto)";
      }
      lines.forEach(function (line, j) {
        var parent = values && j >= firstValue ? values : tip;
        if (values && j === firstValue) tip.appendChild(values);
        var row = htmlNode("div", j === 0 ? "qm-tip-head" : "qm-tip-line", parent);
        row.textContent = line;
        if (j === 0 && current) {
          var value = htmlNode("div", "qm-tip-view", tip);
          value.textContent = current.title + " (this view): " + arr(current.text)[index];
        }
      });
      tip.setAttribute("data-node", index + 1);
    }

    // A row's box: its number and label, its node and its class.
    function fillRowTip(index) {
      while (tip.firstChild) tip.removeChild(tip.firstChild);
      var lines = [arr(rows.head)[index], "node " + arr(rows.node)[index]];
      if (rows["class"] !== undefined && rows["class"] !== null) {
        var cls = arr(rows["class"])[index];
        lines.push("class: " + (cls === null ? "none" : cls));
      }
      lines.forEach(function (line, j) {
        var row = htmlNode("div", j === 0 ? "qm-tip-head" : "qm-tip-line", tip);
        row.textContent = line;
      });
      tip.removeAttribute("data-node");
      tip.setAttribute("data-row", arr(rows.row)[index]);
    }

    function placeTip(event) {
      var box = root.getBoundingClientRect();
      var left = event.clientX - box.left + 14;
      var top = event.clientY - box.top + 14;
      if (left + tip.offsetWidth > box.width) {
        left = Math.max(0, event.clientX - box.left - tip.offsetWidth - 14);
      }
      if (top + tip.offsetHeight > box.height) {
        top = Math.max(0, event.clientY - box.top - tip.offsetHeight - 14);
      }
      tip.style.left = left + "px";
      tip.style.top = top + "px";
    }

    function hideTip() {
      if (hovered !== null) cells[hovered].classList.remove("qm-hover");
      hovered = null;
      outline.setAttribute("display", "none");
      tip.style.display = "none";
      tip.removeAttribute("data-node");
      tip.removeAttribute("data-row");
    }

    cellsGroup.addEventListener("mouseover", function (event) {
      var node = event.target.getAttribute && event.target.getAttribute("data-node");
      if (!node) return;
      if (hovered !== null) cells[hovered].classList.remove("qm-hover");
      hovered = Number(node) - 1;
      cells[hovered].classList.add("qm-hover");
      // The thick outline is drawn over the neighbours' cells.
      outline.setAttribute("points", cells[hovered].getAttribute("points"));
      outline.setAttribute("display", "inline");
      tip.removeAttribute("data-row");
      fillTip(hovered);
      tip.style.display = "block";
      placeTip(event);
    });
    rowsGroup.addEventListener("mouseover", function (event) {
      var point = rowPoints.indexOf(event.target);
      if (point < 0) return;
      if (hovered !== null) cells[hovered].classList.remove("qm-hover");
      hovered = null;
      outline.setAttribute("display", "none");
      fillRowTip(point);
      tip.style.display = "block";
      placeTip(event);
    });
    rowsGroup.addEventListener("mousemove", placeTip);
    rowsGroup.addEventListener("mouseleave", hideTip);
    cellsGroup.addEventListener("mousemove", function (event) {
      if (hovered !== null) placeTip(event);
    });
    cellsGroup.addEventListener("mouseleave", hideTip);
    select.addEventListener("change", function () { setView(select.value); });
    numbersBox.addEventListener("change", function () {
      numbersGroup.setAttribute("display", numbersBox.checked ? "inline" : "none");
    });

    setView(x.view || (views[0] && views[0].id));
    return { setView: setView };
  }

  HTMLWidgets.widget({
    name: "quillane_map_widget",
    type: "output",
    factory: function (el) {
      var page = null;
      return {
        renderValue: function (x) {
          while (el.firstChild) el.removeChild(el.firstChild);
          page = buildPage(el, x);
          el.quillanePage = page;
        },
        // The SVG scales with its box; nothing to redraw.
        resize: function () {}
      };
    }
  });
})();
