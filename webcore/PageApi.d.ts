// The page API's own members, as PageApi.js defines them: the part of loomhost.d.ts that does not
// come from the shell's registry. The generator (tools/pagekit) adds one overload of call and
// callAsync per action, the names of notify and query, and the functions the shell calls.

/** A value the shell hands a page function: kinds kept. */
type LoomhostValue = string | number | boolean;

/** An argument of call, callAsync and close: objects and arrays travel as their JSON text,
 * null and undefined as ''. */
type LoomhostArgument = string | number | boolean | object | null | undefined;

/** The product update's state (Loomhost.updateStatus()). */
interface LoomhostUpdateStatus {
  installed: string;
  state: 'idle' | 'checking' | 'current' | 'downloading' | 'staged' | 'trial' | 'refused' | 'failed';
  version: string;
  message: string;
  last: object;
}

/** The answer to Loomhost.applyUpdate(). */
type LoomhostApplyUpdate =
  | { restart: true; version: string }
  | { restart: false; message: string };

/** The page API: one frozen object in every trusted page of the shell. */
interface LoomhostApi {
  /** Tells the shell something; no arguments, no answer. */
  notify(name: LoomhostNotifyName): void;
  /** Asks the shell for a value; '' when it has none. */
  query(name: LoomhostQueryName): string;
  /** Lets the shell call `fn` by name; registering a name again replaces it. */
  register(name: string, fn: (...values: any[]) => void): void;
  /** The product update's state. */
  updateStatus(): LoomhostUpdateStatus;
  /** Restarts the shell into the staged, verified update at once; with none staged, no restart. */
  applyUpdate(): LoomhostApplyUpdate;
  /**
   * Saves what `url` answers without a question into the folder the user chose for such saves
   * (asked once, then kept in the user's settings), under the server's file name or `fileName`;
   * a name taken already gets " (1)", " (2)", ... Progress and the outcome show in the window's
   * download bar. False when the address does not read.
   */
  download(url: string, fileName?: string): boolean;
  /** Closes the page's window with a result (2: as if the user closed it) and values for its opener. */
  close(result: number, ...values: LoomhostArgument[]): void;
}

interface Window {
  /** Present only in trusted pages inside the shell. */
  readonly Loomhost?: LoomhostApi;
}

/** The page API; test `window.Loomhost` first where the page may also run in a plain browser. */
declare const Loomhost: LoomhostApi;
