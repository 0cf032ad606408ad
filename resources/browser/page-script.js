(function () {
  'use strict';
  if (window.__kavrit) return;

  const INTERACTIVE = 'a[href],button,input,select,textarea,summary,[role=button],[role=link],' +
    '[role=tab],[role=menuitem],[role=option],[role=combobox],[role=switch],[role=slider],' +
    '[role=checkbox],[role=radio],[role=textbox],[contenteditable=true],[onclick],' +
    'audio[controls],video[controls]';
  const FOCUSABLE = 'a[href],button,input,select,textarea,[tabindex],[contenteditable=true]';
  const CONTAINERS = { NAV: 'nav', MAIN: 'main', HEADER: 'header', FOOTER: 'footer', ASIDE: 'aside',
    FORM: 'form', DIALOG: 'dialog', TABLE: 'table' };
  const KEYS = {
    enter: ['Enter', 'Enter', 13], tab: ['Tab', 'Tab', 9], escape: ['Escape', 'Escape', 27],
    esc: ['Escape', 'Escape', 27], backspace: ['Backspace', 'Backspace', 8],
    delete: ['Delete', 'Delete', 46], arrowup: ['ArrowUp', 'ArrowUp', 38],
    arrowdown: ['ArrowDown', 'ArrowDown', 40], arrowleft: ['ArrowLeft', 'ArrowLeft', 37],
    arrowright: ['ArrowRight', 'ArrowRight', 39], home: ['Home', 'Home', 36], end: ['End', 'End', 35],
    pageup: ['PageUp', 'PageUp', 33], pagedown: ['PageDown', 'PageDown', 34], space: [' ', 'Space', 32]
  };
  const MAX_LINES = 600;

  const k = { refs: [null] };

  function clip(s, n) {
    const t = String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
    return t.length > n ? t.slice(0, n - 1) + '\u2026' : t;
  }

  function visible(el) {
    if (!el.isConnected) return false;
    for (let a = el; a; a = a.parentElement) {
      if (a.getAttribute && a.getAttribute('aria-hidden') === 'true') return false;
    }
    const r = el.getBoundingClientRect();
    if (r.width < 1 && r.height < 1) return false;
    const cs = getComputedStyle(el);
    return cs.display !== 'none' && cs.visibility !== 'hidden';
  }

  function accName(el) {
    const tries = [];
    tries.push(el.getAttribute('aria-label'));
    const by = el.getAttribute('aria-labelledby');
    if (by) {
      tries.push(by.split(/\s+/).filter(Boolean).map(id => {
        const t = el.ownerDocument.getElementById(id);
        return t ? t.textContent : '';
      }).join(' ').trim());
    }
    if (el.labels && el.labels.length) tries.push(el.labels[0].textContent);
    tries.push(el.getAttribute('placeholder'));
    tries.push(el.getAttribute('alt'));
    tries.push(el.getAttribute('title'));
    const tc = el.textContent;
    if (tc && /\S/.test(tc)) tries.push(tc);
    if (typeof el.value === 'string') tries.push(el.value);
    for (const t of tries) {
      if (t != null && String(t).trim() !== '') return String(t);
    }
    return '';
  }

  function describe(el) {
    const tag = el.tagName.toLowerCase();
    const name = clip(accName(el), 40);
    return name ? tag + ' "' + name + '"' : tag;
  }

  function roleOf(el) {
    const r = el.getAttribute('role');
    if (r) return r;
    const tag = el.tagName.toLowerCase();
    if (tag === 'a') return 'link';
    if (tag === 'button' || tag === 'summary') return 'button';
    if (tag === 'select') return 'select';
    if (tag === 'textarea') return 'textbox';
    if (tag === 'input') {
      const t = (el.getAttribute('type') || 'text').toLowerCase();
      if (t === 'button' || t === 'submit' || t === 'reset' || t === 'image') return 'button';
      if (t === 'checkbox') return 'checkbox';
      if (t === 'radio') return 'radio';
      if (t === 'range') return 'slider';
      if (t === 'hidden') return null;
      return 'textbox[' + t + ']';
    }
    if (el.isContentEditable) return 'editor';
    if (el.hasAttribute('onclick')) return 'clickable';
    return null;
  }

  function stateOf(el, r) {
    const w = [];
    if (el.disabled || el.getAttribute('aria-disabled') === 'true') w.push('disabled');
    if (r === 'checkbox' || r === 'radio' || r === 'switch') {
      const on = typeof el.checked === 'boolean' ? el.checked : el.getAttribute('aria-checked') === 'true';
      w.push(on ? 'checked' : 'unchecked');
    }
    if (r === 'select') {
      const opt = el.selectedOptions && el.selectedOptions[0];
      w.push('value="' + clip(opt ? opt.text : el.value, 40) + '"');
      w.push((el.options ? el.options.length : 0) + ' options');
    }
    if (r.indexOf('textbox') === 0 || r === 'editor') {
      w.push('value="' + clip(el.isContentEditable ? el.textContent : el.value, 60) + '"');
    }
    if (el.hasAttribute('aria-expanded')) w.push(el.getAttribute('aria-expanded') === 'true' ? 'expanded' : 'collapsed');
    if (el.getAttribute('aria-selected') === 'true' || el.getAttribute('aria-current')) w.push('selected');
    return w.length ? ' (' + w.join(', ') + ')' : '';
  }

  function ref(el) {
    k.refs.push(el);
    return '[e' + (k.refs.length - 1) + ']';
  }

  function snapshot() {
    k.refs = [null];
    const lines = ['url: ' + location.href, 'title: ' + clip(document.title, 120)];
    const add = (depth, text) => {
      if (lines.length < MAX_LINES) lines.push('  '.repeat(Math.min(depth, 6)) + text);
    };
    const walk = (node, depth) => {
      if (lines.length >= MAX_LINES) return;
      for (const el of node.children) {
        if (lines.length >= MAX_LINES) return;
        const tag = el.tagName.toUpperCase();
        if (tag === 'SCRIPT' || tag === 'STYLE' || tag === 'NOSCRIPT' || tag === 'TEMPLATE' || tag === 'SVG') continue;
        if (!visible(el)) continue;
        if (tag === 'IFRAME') {
          let doc = null;
          try { doc = el.contentDocument; } catch (e) { doc = null; }
          if (doc && doc.body) {
            add(depth, 'iframe' + (el.name ? ' "' + el.name + '"' : '') + ':');
            walk(doc.body, depth + 1);
          } else {
            add(depth, 'iframe (cross-origin, not reachable)');
          }
          continue;
        }
        if (/^H[1-6]$/.test(tag)) {
          add(depth, tag.toLowerCase() + ' "' + clip(el.textContent, 100) + '"');
          continue;
        }
        const roleAttr = el.getAttribute('role') || '';
        const r = roleOf(el);
        if (r && roleAttr !== 'alert' && roleAttr !== 'dialog') {
          const name = clip(accName(el), 80);
          add(depth, ref(el) + ' ' + r + (name ? ' "' + name + '"' : '') + stateOf(el, r));
          if (r === 'clickable' || el.isContentEditable) walk(el, depth);
          continue;
        }
        if (roleAttr === 'alert' || tag === 'OUTPUT') {
          add(depth, 'alert "' + clip(el.textContent, 150) + '"');
          continue;
        }
        const container = roleAttr === 'dialog' ? 'dialog' : CONTAINERS[tag];
        if (container) {
          const label = clip(el.getAttribute('aria-label'), 60);
          add(depth, ref(el) + ' ' + container + (label ? ' "' + label + '"' : '') + ':');
          walk(el, depth + 1);
          continue;
        }
        if (el.shadowRoot) { walk(el.shadowRoot, depth); continue; }
        walk(el, depth);
      }
    };
    walk(document.body || document.documentElement, 0);
    if (lines.length >= MAX_LINES) lines.push('\u2026truncated at 600 lines (use /text or a selector)');
    return lines.join('\n');
  }

  function resolve(spec) {
    spec = spec || {};
    if ('ref' in spec) {
      const m = /^e?(\d+)$/.exec(String(spec.ref));
      const el = m ? k.refs[Number(m[1])] : null;
      if (!el) throw new Error('unknown ref ' + spec.ref + ', take a fresh /snapshot');
      if (!el.isConnected) throw new Error('stale ref ' + spec.ref + ' (element left the page), take a fresh /snapshot');
      return el;
    }
    if (spec.selector) {
      const el = document.querySelector(spec.selector);
      if (!el) throw new Error('no element matches selector: ' + spec.selector);
      return el;
    }
    if (spec.text) {
      const want = String(spec.text).trim().toLowerCase();
      const cands = Array.from(document.querySelectorAll(INTERACTIVE)).filter(visible)
        .map(el => ({ el, name: accName(el).replace(/\s+/g, ' ').trim().toLowerCase() }));
      let hits = cands.filter(c => c.name === want);
      if (!hits.length) hits = cands.filter(c => c.name.indexOf(want) >= 0);
      if (!hits.length) throw new Error('no interactive element with text: ' + spec.text);
      if (hits.length > 1) {
        throw new Error(hits.length + ' elements match "' + spec.text + '" (' +
          hits.slice(0, 4).map(h => describe(h.el)).join(', ') + '), use a ref from /snapshot');
      }
      return hits[0].el;
    }
    throw new Error('target needed: {"ref":"e12"} or {"selector":"css"} or {"text":"label"}');
  }

  function intoView(el) {
    el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  }

  function centre(el) {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }

  function pointer(el, types) {
    const c = centre(el);
    for (const type of types) {
      const init = { bubbles: true, cancelable: true, composed: true, view: window, clientX: c.x, clientY: c.y,
        button: 0, detail: 1, pointerId: 1, isPrimary: true };
      el.dispatchEvent(type.indexOf('pointer') === 0 ? new PointerEvent(type, init) : new MouseEvent(type, init));
    }
  }

  function rect(spec) {
    const el = resolve(spec);
    intoView(el);
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
  }

  function click(spec) {
    const el = resolve(spec);
    intoView(el);
    if (el.disabled) throw new Error(describe(el) + ' is disabled');
    const c = centre(el);
    const hit = document.elementFromPoint(c.x, c.y) || el;
    if (!el.contains(hit) && !hit.contains(el)) {
      throw new Error(describe(el) + ' is covered by ' + describe(hit) + ', close the overlay first or click that element');
    }
    if (typeof el.focus === 'function') el.focus({ preventScroll: true });
    pointer(el, ['pointerdown', 'mousedown', 'pointerup', 'mouseup']);
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, view: window,
      clientX: c.x, clientY: c.y, button: 0, detail: 1 }));
    return 'clicked ' + describe(el);
  }

  function setNative(el, value) {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
      : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    const d = Object.getOwnPropertyDescriptor(proto, 'value');
    if (d && d.set) d.set.call(el, value); else el.value = value;
  }

  function fire(el, type) { el.dispatchEvent(new Event(type, { bubbles: true })); }

  function fill(spec, value) {
    const el = resolve(spec);
    if (el.disabled) throw new Error(describe(el) + ' is disabled');
    const text = String(value);
    if (el instanceof HTMLSelectElement) {
      const opts = Array.from(el.options);
      const opt = opts.find(o => o.value === value) || opts.find(o => o.text.trim() === text.trim()) ||
        opts.find(o => o.text.toLowerCase().indexOf(text.toLowerCase()) >= 0);
      if (!opt) {
        throw new Error('no option "' + text + '" in ' + describe(el) + ' (options: ' +
          opts.slice(0, 12).map(o => clip(o.text, 25)).join(' | ') + ')');
      }
      setNative(el, opt.value);
      fire(el, 'input'); fire(el, 'change');
      return 'selected "' + clip(opt.text, 60) + '" in ' + describe(el);
    }
    if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) {
      const want = value === true || value === 'true' || value === 1;
      if (el.checked !== want) el.click();
      return describe(el) + ' now ' + (el.checked ? 'checked' : 'unchecked');
    }
    if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
      el.focus();
      setNative(el, text);
      fire(el, 'input'); fire(el, 'change');
      return 'filled ' + describe(el);
    }
    if (el.isContentEditable) {
      el.focus();
      const sel = window.getSelection();
      const range = document.createRange();
      range.selectNodeContents(el);
      sel.removeAllRanges(); sel.addRange(range);
      document.execCommand('insertText', false, text);
      return 'filled ' + describe(el);
    }
    throw new Error(describe(el) + ' is not fillable, /click it or use /type');
  }

  function type(text) {
    const el = document.activeElement;
    if (!el || el === document.body) throw new Error('nothing focused, /click or /fill a field first');
    if (!document.execCommand('insertText', false, String(text))) {
      if (typeof el.value !== 'string' && !('value' in el)) throw new Error('cannot type into ' + describe(el));
      setNative(el, el.value + String(text));
      fire(el, 'input');
    }
    return 'typed into ' + describe(el);
  }

  function press(combo, spec) {
    let el;
    if (spec) { el = resolve(spec); if (el.focus) el.focus({ preventScroll: true }); }
    else el = document.activeElement || document.body;
    const parts = String(combo).split('+');
    const keyPart = parts[parts.length - 1];
    const mods = parts.slice(0, -1).map(m => m.toLowerCase());
    const meta = mods.some(m => m === 'meta' || m === 'cmd' || m === 'command');
    const ctrl = mods.some(m => m === 'ctrl' || m === 'control');
    const alt = mods.some(m => m === 'alt' || m === 'option');
    const shift = mods.some(m => m === 'shift');
    const named = KEYS[keyPart.toLowerCase()];
    const key = named ? named[0] : keyPart;
    const code = named ? named[1] : (keyPart.length === 1 ? 'Key' + keyPart.toUpperCase() : keyPart);
    const keyCode = named ? named[2] : keyPart.toUpperCase().charCodeAt(0);
    const init = { key, code, keyCode, which: keyCode, metaKey: meta, ctrlKey: ctrl, altKey: alt, shiftKey: shift,
      bubbles: true, cancelable: true, composed: true, view: window };
    const proceeded = el.dispatchEvent(new KeyboardEvent('keydown', init));
    if (proceeded) {
      const editable = el.isContentEditable || el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;
      if (key.length === 1 && !meta && !ctrl && !alt && editable) document.execCommand('insertText', false, key);
      if (key === 'Enter' && el instanceof HTMLInputElement && el.form) {
        if (typeof el.form.requestSubmit === 'function') el.form.requestSubmit(); else el.form.submit();
      }
      if (key === 'Tab') {
        const list = Array.from(document.querySelectorAll(FOCUSABLE))
          .filter(e => visible(e) && !e.disabled && e.tabIndex >= 0);
        const i = list.indexOf(el);
        let next;
        if (shift) next = (i <= 0) ? list[list.length - 1] : list[i - 1];
        else next = (i < 0 || i === list.length - 1) ? list[0] : list[i + 1];
        if (next) next.focus();
      }
    }
    el.dispatchEvent(new KeyboardEvent('keyup', init));
    const f = document.activeElement;
    return 'pressed ' + combo + (f && f !== document.body ? ' (focus: ' + describe(f) + ')' : '');
  }

  function hover(spec) {
    const el = resolve(spec);
    intoView(el);
    pointer(el, ['pointerover', 'mouseover', 'pointerenter', 'mouseenter', 'pointermove', 'mousemove']);
    return 'hovering ' + describe(el);
  }

  function scroll(spec, dx, dy) {
    if (spec && typeof spec === 'object') {
      const el = resolve(spec);
      intoView(el);
      return 'scrolled to ' + describe(el);
    }
    window.scrollBy({ left: Number(dx) || 0, top: Number(dy) || 0, behavior: 'instant' });
    return 'scrolled to y=' + Math.round(window.scrollY);
  }

  function text() {
    const t = document.body ? document.body.innerText : '';
    return t.length > 30000 ? t.slice(0, 30000) + '\n\u2026truncated' : t;
  }

  function waitFor(opts) {
    opts = opts || {};
    const timeout = Math.min(60000, Math.max(100, Number(opts.timeoutMs) || 8000));
    const gone = opts.gone === true;
    const check = () => {
      let ok;
      if (opts.selector) {
        const el = document.querySelector(opts.selector);
        ok = !!el && visible(el);
      } else if (opts.text) {
        const body = document.body ? document.body.innerText.toLowerCase() : '';
        ok = body.indexOf(String(opts.text).toLowerCase()) >= 0;
      } else {
        throw new Error('wait needs {"selector":\u2026} or {"text":\u2026}');
      }
      return gone ? !ok : ok;
    };
    const started = Date.now();
    return new Promise((resolveWait, rejectWait) => {
      try { if (check()) { resolveWait('already satisfied'); return; } } catch (e) { rejectWait(e); return; }
      let timer = null;
      const obs = new MutationObserver(() => {
        try {
          if (check()) { obs.disconnect(); clearTimeout(timer); resolveWait('satisfied after ' + (Date.now() - started) + 'ms'); }
        } catch (e) { obs.disconnect(); clearTimeout(timer); rejectWait(e); }
      });
      obs.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
      timer = setTimeout(() => {
        obs.disconnect();
        rejectWait(new Error('timeout after ' + timeout + 'ms waiting for ' + (opts.selector || opts.text) +
          (gone ? ' to disappear' : '')));
      }, timeout);
    });
  }

  Object.assign(k, { snapshot, resolve, rect, click, fill, type, press, hover, scroll, text, waitFor });
  Object.defineProperty(window, '__kavrit', { value: k });
})();
