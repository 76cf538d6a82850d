// Calls the declarations must refuse: every line marked "error" fails the check, the others pass.
const known: string = Loomhost.call('sys.Enc', 'text');
Loomhost.call('sys.Encode', 'text'); // error: no action of that name
Loomhost.callAsync('sys.Enc', 42); // error: sys.Enc takes text
Loomhost.callAsync('msg.GetMessage', 'notice', '20', 0); // error: the count is a number
const wrongAnswer: number = Loomhost.call('app.appver'); // error: answers are text
Loomhost.callAsync('app.login', { loginName: 'u', password: 'p' }).then((text: string) => text.length);
Loomhost.notify('OpenLogon'); // error: no such notification
