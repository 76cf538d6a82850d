// The page API: one global object Loomhost, injected into every page before its own scripts.
// Calls reach native code through the page's prompt() taken at injection time, with a marker
// the web core recognises; the call's values travel as the prompt's default text, which has no
// length limit. Only pages the web core trusts get the object; it checks the origin again.
(function () {
  'use strict';
  var trustedHosts = /*TRUSTED_HOSTS*/[];
  var kinds = /*REQUEST_KINDS*/{};
  function trusted(where) {
    if (where.protocol === 'loomhost:') return true;
    if (where.protocol !== 'http:' && where.protocol !== 'https:') return false;
    var host = where.hostname.toLowerCase();
    return trustedHosts.some(function (t) {
      return t === host || (t.indexOf('*.') === 0 && host.length > t.length - 1 &&
                            host.slice(host.length - t.length + 1) === t.slice(1));
    });
  }
  if (!trusted(window.location) || window.Loomhost) return;

  var ask = window.prompt.bind(window);
  var marker = '\u0001Loomhost\u0001';
  function send(kind, message) {
    var answer = ask(marker + kind, JSON.stringify(message));
    return answer === null ? '' : answer;
  }
  function pack(name, args) {
    var types = [], values = [];
    args.forEach(function (v) {
      if (typeof v === 'number') {
        types.push(Number.isInteger(v) ? 0 : 3);
        values.push(v);
      } else if (typeof v === 'boolean') {
        types.push(1);
        values.push(v);
      } else {
        types.push(4);
        values.push(typeof v === 'string' ? v : (v === undefined || v === null) ? '' : JSON.stringify(v));
      }
    });
    return { name: String(name), paramTypes: types, paramValues: values };
  }

  var waiting = new Map();
  var functions = new Map();
  var api = {
    call: function (name) {
      return send(kinds.call, pack(name, Array.prototype.slice.call(arguments, 1)));
    },
    callAsync: function (name) {
      var message = pack(name, Array.prototype.slice.call(arguments, 1));
      return new Promise(function (resolve, reject) {
        var number = Number(send(kinds.callAsync, message));
        if (number > 0) waiting.set(number, { resolve: resolve, reject: reject });
        else reject(new Error('no answer to "' + message.name + '"'));
      });
    },
    notify: function (name) { send(kinds.notify, { name: String(name) }); },
    query: function (name) { return send(kinds.query, { name: String(name) }); },
    updateStatus: function () { return JSON.parse(send(kinds.updateStatus, {}) || '{}'); },
    applyUpdate: function () { return JSON.parse(send(kinds.applyUpdate, {}) || '{}'); },
    register: function (name, fn) {
      if (typeof fn !== 'function') throw new TypeError('Loomhost.register needs a function');
      functions.set(String(name), fn);
      send(kinds.register, { name: String(name) });
    },
    download: function (url, fileName) {
      return send(kinds.download, { url: String(url), fileName: fileName === undefined ? '' : String(fileName) }) === 'true';
    },
    close: function (result) {
      send(kinds.close, Object.assign({ result: Number(result) || 0 },
                                  pack('', Array.prototype.slice.call(arguments, 1))));
    }
  };
  // Native code delivers answers and calls registered functions through these.
  function settle(number) {
    var call = waiting.get(number);
    waiting.delete(number);
    return call;
  }
  Object.defineProperty(api, '__answer', { value: function (number, text) {
    var call = settle(number);
    if (call) call.resolve(text);
  } });
  // A large answer waits in the web core until the page takes it, as data.
  Object.defineProperty(api, '__answerReady', { value: function (number) {
    var call = settle(number);
    if (call) call.resolve(send(kinds.takeAnswer, { number: number }));
  } });
  // A call the shell left without an answer (unknown, or failed).
  Object.defineProperty(api, '__fail', { value: function (number, reason) {
    var call = settle(number);
    if (call) call.reject(new Error(reason));
  } });
  Object.defineProperty(api, '__invoke', { value: function (name, args) {
    var fn = functions.get(name);
    if (fn) fn.apply(window, args);
  } });
  Object.defineProperty(window, 'Loomhost', { value: Object.freeze(api), enumerable: true });

  // This frame tells the shell which windows it opens, just before it does: only a window the
  // trusted frame asked for raises the pop-up event (a frame of another site inside the page
  // cannot say so; its own script is not this one).
  function opening(address) {
    var href = 'about:blank';
    try { if (address) href = new URL(address, document.baseURI).href; } catch (e) { return; }
    send(kinds.opening, { url: href });
  }
  var nativeOpen = window.open;
  window.open = function (url) {
    opening(url === undefined || url === null ? '' : String(url));
    return nativeOpen.apply(window, arguments);
  };
  document.addEventListener('click', function (event) {
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (link && link.target && !/^_(self|parent|top)$/i.test(link.target)) opening(link.href);
  }, true);
})();
