import type { Request, Response } from "./http";

export interface User {
  id: number;
  name: string;
  email?: string;
  readonly roles: ReadonlyArray<"admin" | "editor">;
}

type Handler<T = unknown> = (req: Request, res: Response) => Promise<T>;

enum Status { Active = 1, Disabled }

export class UserService<K extends keyof User> {
  private cache = new Map<number, User>();
  constructor(private readonly base: string, public limit = 10) {}

  async find(id: number): Promise<User | undefined> {
    if (this.cache.has(id)) return this.cache.get(id);
    const res = await fetch(`${this.base}/users/${id}`);
    const user = (await res.json()) as User;
    this.cache.set(id, user);
    return user;
  }

  @logged
  pick(user: User, key: K): User[K] {
    return user[key];
  }
}

declare module "./http" {
  export function log(msg: string): void;
}

const handler: Handler<void> = async (_req, res) => { res.status = Status.Active; };
export default handler;
